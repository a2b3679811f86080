#include "runtime/GlobalSessionTracker.h"

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/MetricsTracker.h"
#include "store/AgentSession.h"
#include "store/FetchDescriptor.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/StoreValue.h"

#include <QUuid>

namespace {
const std::string kCategory = "GlobalSessionTracker";
}

GlobalSessionTracker& GlobalSessionTracker::shared() {
    static GlobalSessionTracker* instance = new GlobalSessionTracker();
    return *instance;
}

GlobalSessionTracker::GlobalSessionTracker(QObject* parent) : QObject(parent) {}

void GlobalSessionTracker::handleTelemetryUpdate(const SessionTelemetryUpdate& update) {
    if (!m_context) {
        AppLogger::shared().info("No ModelContext set in GlobalSessionTracker", kCategory);
        return;
    }
    const QUuid id = QUuid::fromString(update.sessionId);
    if (id.isNull()) {
        return;
    }
    try {
        const auto found = m_context->fetch<AgentSession>(
            FetchDescriptor<AgentSession>(Predicate::equal("id", storevalue::fromUuid(id))));
        if (found.empty()) {
            return;
        }
        AgentSession& session = *found.front();
        const auto writeCount = [](const std::optional<std::int64_t>& incoming,
                                   const std::optional<std::int64_t>& stored, auto setter) {
            if (incoming && *incoming >= 1 && incoming != stored) {
                setter(incoming);
            }
        };
        writeCount(update.totalTokens, session.totalTokens(), [&](auto v) { session.setTotalTokens(v); });
        writeCount(update.inputTokens, session.inputTokens(), [&](auto v) { session.setInputTokens(v); });
        writeCount(update.outputTokens, session.outputTokens(), [&](auto v) { session.setOutputTokens(v); });

        const auto agent = session.agent();
        const PricingModel price = PricingModel::forModel(agent ? agent->modelRawValue() : "unknown");
        const std::int64_t input = session.inputTokens().value_or(0);
        const std::int64_t output = session.outputTokens().value_or(0);
        session.setEstimatedCostUsd(input > 0 || output > 0 ? price.cost(input, output)
                                                            : price.estimatedCost(session.totalTokens().value_or(0)));
        // Another screen's change the store refused is not this update's failure.
        saveFor(*m_context, found);
        AppLogger::shared().debug("Updated telemetry and cost for session " + update.sessionId.toStdString(),
                                  kCategory);
    } catch (const std::exception& e) {
        AppLogger::shared().error("Failed to fetch/save session for telemetry: " + describeException(e), kCategory);
    }
}
