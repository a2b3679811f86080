#pragma once

// Messages a console sent but the gateway never took, kept for their session
// when the console that sent them is gone by the time the answer comes. The
// next console of that session (one open now, or the next one opened) gives
// them back to its composer with the failure, as it does for a refusal it
// sees itself. Main thread only; held in memory for this launch.

#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

class ConsoleDrafts : public QObject {
    Q_OBJECT
public:
    struct Unsent {
        std::vector<QString> texts; // oldest first
        QString failure;            // the latest failure, as the console shows it
    };

    void keep(const std::string& sessionId, const QString& text, const QString& failure);
    // The session's kept messages, removed from here; empty when none.
    Unsent take(const std::string& sessionId);
    bool holds(const std::string& sessionId) const { return m_unsent.count(sessionId) != 0; }

signals:
    void kept(const QString& sessionId);

private:
    std::map<std::string, Unsent> m_unsent;
};
