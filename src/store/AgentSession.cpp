#include "store/AgentSession.h"

#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace sv = storevalue;

const EntityDescription& AgentSession::entityDescription() {
    static const EntityDescription entity{
        "AgentSession",
        StoreConfiguration::synced,
        20,
        {"id", "createdAt", "updatedAt", "agent", "totalTokens", "inputTokens", "outputTokens",
         "estimatedCostUsd", "isOpen", "title", "workspaceId", "workspaceName", "workspacePath",
         "memorySessionTag"},
        [] { return std::make_shared<AgentSession>(Materialising{}); },
    };
    return entity;
}

AgentSession::AgentSession()
    : m_id(storevalue::randomUuid()), m_createdAt(QDateTime::currentDateTimeUtc()), m_events(std::in_place) {}

std::shared_ptr<AgentSession>
AgentSession::create(QUuid id, QDateTime createdAt, std::optional<QDateTime> updatedAt,
                     const std::shared_ptr<PallexAgent>& agent, std::optional<std::int64_t> totalTokens,
                     std::optional<std::int64_t> inputTokens, std::optional<std::int64_t> outputTokens,
                     bool isOpen, std::optional<std::string> title, std::optional<std::string> workspaceId,
                     std::optional<std::string> workspaceName, std::optional<std::string> workspacePath,
                     std::optional<std::string> memorySessionTag) {
    auto s = std::make_shared<AgentSession>();
    s->m_id = id;
    s->m_createdAt = std::move(createdAt);
    s->m_updatedAt = std::move(updatedAt);
    s->setAgent(agent);
    s->m_totalTokens = totalTokens;
    s->m_inputTokens = inputTokens;
    s->m_outputTokens = outputTokens;
    s->m_isOpen = isOpen;
    s->m_title = std::move(title);
    s->m_workspaceId = std::move(workspaceId);
    s->m_workspaceName = std::move(workspaceName);
    s->m_workspacePath = std::move(workspacePath);
    s->m_memorySessionTag = std::move(memorySessionTag);
    return s;
}

std::vector<StoreValue> AgentSession::storedValues() const {
    return {sv::fromUuid(m_id),
            sv::fromDate(m_createdAt),
            sv::fromDate(m_updatedAt),
            ownerValue(m_agent.get(), m_agentRow),
            sv::fromInt(m_totalTokens),
            sv::fromInt(m_inputTokens),
            sv::fromInt(m_outputTokens),
            sv::fromDouble(m_estimatedCostUsd),
            sv::fromBool(m_isOpen),
            sv::fromText(m_title),
            sv::fromText(m_workspaceId),
            sv::fromText(m_workspaceName),
            sv::fromText(m_workspacePath),
            sv::fromText(m_memorySessionTag)};
}

void AgentSession::loadStoredValues(const std::vector<StoreValue>& v) {
    m_id = sv::toUuid(v[0]);
    m_createdAt = sv::toDate(v[1]);
    m_updatedAt = sv::toOptionalDate(v[2]);
    m_agent.reset();
    m_agentRow = sv::toOptionalInt(v[3]).value_or(0);
    m_totalTokens = sv::toOptionalInt(v[4]);
    m_inputTokens = sv::toOptionalInt(v[5]);
    m_outputTokens = sv::toOptionalInt(v[6]);
    m_estimatedCostUsd = sv::toOptionalDouble(v[7]);
    m_isOpen = sv::toBool(v[8]);
    m_title = sv::toOptionalText(v[9]);
    m_workspaceId = sv::toOptionalText(v[10]);
    m_workspaceName = sv::toOptionalText(v[11]);
    m_workspacePath = sv::toOptionalText(v[12]);
    m_memorySessionTag = sv::toOptionalText(v[13]);
    m_events.reset();
}

std::shared_ptr<PallexAgent> AgentSession::agent() {
    if (!m_agent && m_agentRow != 0 && modelContext()) {
        m_agent = modelContext()->model<PallexAgent>(m_agentRow);
        if (m_agent) {
            m_agentRow = 0;
        }
    }
    return m_agent;
}

void AgentSession::setAgent(const std::shared_ptr<PallexAgent>& agent) {
    auto old = this->agent();
    if (old == agent && m_agentRow == 0) {
        return;
    }
    willChange();
    auto self = std::static_pointer_cast<AgentSession>(shared_from_this());
    if (old && old->m_sessions) {
        auto& list = *old->m_sessions;
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
    }
    m_agent = agent;
    m_agentRow = 0;
    if (agent) {
        // A session sits only in its own agent's list, so it is not in this one yet.
        if (agent->m_sessions) {
            agent->m_sessions->push_back(self);
        }
        joinContext(*agent, *this);
    }
    didChange();
}

const std::vector<std::shared_ptr<PersistentStreamEvent>>& AgentSession::events() {
    if (!m_events) {
        if (modelContext() && rowId() != 0) {
            auto loaded = modelContext()->fetch(FetchDescriptor<PersistentStreamEvent>(
                Predicate::equal("session", static_cast<std::int64_t>(rowId()))));
            auto self = std::static_pointer_cast<AgentSession>(shared_from_this());
            for (const auto& e : loaded) {
                if (!e->m_session) {
                    e->m_session = self;
                    e->m_sessionRow = 0;
                }
            }
            m_events = std::move(loaded);
        } else {
            m_events.emplace();
        }
    }
    return *m_events;
}

void AgentSession::addEvent(const std::shared_ptr<PersistentStreamEvent>& event) {
    event->setSession(std::static_pointer_cast<AgentSession>(shared_from_this()));
}

void AgentSession::removeEvent(const std::shared_ptr<PersistentStreamEvent>& event) {
    if (event->session().get() == this) {
        event->setSession(nullptr);
    }
}

std::string AgentSession::displayTitle() {
    if (m_title && !m_title->empty()) {
        return *m_title;
    }
    std::vector<std::shared_ptr<PersistentStreamEvent>> sorted = events();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->timestamp() < b->timestamp(); });
    for (const auto& e : sorted) {
        const std::string content = e->content().value_or(std::string());
        if (e->eventType() == kUserMessageType && content.rfind(kUserMessagePrefix, 0) == 0) {
            return titleFromUserMessage(content);
        }
    }
    return "New Session";
}

std::string AgentSession::titleFromUserMessage(const std::optional<std::string>& content) {
    if (!content) {
        return "New Session";
    }
    QString message = QString::fromStdString(*content);
    message.remove(QStringLiteral("You: "));
    // Cut after 50 user-perceived characters, never inside one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, message);
    int clusters = 0;
    qsizetype cut = 0;
    while (clusters < 50) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        cut = next;
        ++clusters;
    }
    if (cut == 0) {
        return "New Session";
    }
    const bool longer = finder.toNextBoundary() >= 0;
    std::string out = message.left(cut).toStdString();
    if (longer) {
        out += "\u2026";
    }
    return out;
}

std::vector<std::shared_ptr<PersistentModel>> AgentSession::relatedForInsert() {
    std::vector<std::shared_ptr<PersistentModel>> out;
    if (m_agent) {
        out.push_back(m_agent);
    }
    if (m_events) {
        out.insert(out.end(), m_events->begin(), m_events->end());
    }
    return out;
}

std::vector<std::shared_ptr<PersistentModel>> AgentSession::cascadeTargets() {
    events();
    // Every event goes with the session: the loaded list is emptied at once
    // (still loaded), so no event's deletion searches it; one at a time made
    // a long session's removal quadratic. An undone delete puts each back.
    std::vector<std::shared_ptr<PersistentModel>> out(m_events->begin(), m_events->end());
    m_events->clear();
    return out;
}

void AgentSession::didUndoDelete() {
    if (auto owner = agent(); owner && owner->m_sessions) {
        auto& list = *owner->m_sessions;
        if (std::none_of(list.begin(), list.end(), [this](const auto& s) { return s.get() == this; })) {
            list.push_back(std::static_pointer_cast<AgentSession>(shared_from_this()));
        }
    }
}

void AgentSession::willBeDeleted() {
    if (auto owner = agent(); owner && owner->m_sessions) {
        auto& list = *owner->m_sessions;
        list.erase(
            std::remove_if(list.begin(), list.end(), [this](const auto& s) { return s.get() == this; }),
            list.end());
    }
}

void AgentSession::forgetLoadedLists(std::vector<std::shared_ptr<PersistentModel>>& dropped) {
    if (m_events) {
        dropped.insert(dropped.end(), m_events->begin(), m_events->end());
        m_events.reset();
    }
}
