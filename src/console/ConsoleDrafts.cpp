/*
 * Queues unsent texts per session in a map until take moves the whole entry out, so each text is
 * handed back once.
 */
#include "console/ConsoleDrafts.h"

#include <utility>

void ConsoleDrafts::keep(const std::string& sessionId, const QString& text, const QString& failure) {
    Unsent& unsent = m_unsent[sessionId];
    unsent.texts.push_back(text);
    unsent.failure = failure;
    // Emitted last, so a slot calling take finds this text.
    emit kept(QString::fromStdString(sessionId));
}

ConsoleDrafts::Unsent ConsoleDrafts::take(const std::string& sessionId) {
    const auto found = m_unsent.find(sessionId);
    if (found == m_unsent.end()) {
        return {};
    }
    Unsent unsent = std::move(found->second);
    m_unsent.erase(found);
    return unsent;
}
