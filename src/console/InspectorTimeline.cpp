#include "console/InspectorTimeline.h"

#include "console/ConsoleTimeline.h"

TimelineRowText timelineRowText(const GatewayEvent& event) {
    const GatewayEventPayload& p = event.payload;
    const QString name = QString::fromStdString(p.toolName.value_or("Unknown"));
    TimelineRowText row;
    switch (event.eventType) {
    case GatewayEventType::toolCall:
        row.firstLine = QStringLiteral("Tool Call: ") + name;
        if (p.risk && *p.risk != "none") {
            row.riskBadge = QStringLiteral("Risk: ") + QString::fromStdString(*p.risk);
            row.riskIsSafe = isSafeRisk(*p.risk);
        }
        break;
    case GatewayEventType::toolResult: {
        const bool failed = toolResultFailed(p);
        row.firstLine =
            (failed ? QStringLiteral("Tool Failed") : QStringLiteral("Result")) + QStringLiteral(": ") + name;
        row.tint = failed ? TimelineTint::error : TimelineTint::success;
        break;
    }
    case GatewayEventType::commandUsage:
        row.firstLine = QStringLiteral("Command Executed");
        row.commandBox = QString::fromStdString(p.originalCommand.value_or(""));
        break;
    case GatewayEventType::approvalResolved:
        // Not listed today; drawn this way should the timeline take approval outcomes.
        row.firstLine =
            QStringLiteral("Approval: ") +
            (p.status ? QString::fromStdString(capitalizedWords(*p.status)) : QStringLiteral("Resolved"));
        row.tint = TimelineTint::warning;
        break;
    default:
        break;
    }
    return row;
}

QString tokenCountText(std::optional<std::int64_t> count) {
    return QString::number(count.value_or(0));
}

std::vector<const GatewayEvent*> timelineEvents(const std::vector<GatewayEvent>& events) {
    std::vector<const GatewayEvent*> out;
    for (const GatewayEvent& e : events) {
        if (inspectorTracesEvent(e)) {
            out.push_back(&e);
        }
    }
    return out;
}
