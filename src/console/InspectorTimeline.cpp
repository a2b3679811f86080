/*
 * Turns gateway events into the texts and tints of the inspector's trace rows, and holds those
 * rows in a list model for a view to paint. timelineRowText makes a row from an event, append
 * stores a batch of them, and data answers the view's questions from the stored rows. A row keeps
 * a tint rather than a colour, so colours are looked up on request and a change of appearance
 * needs a repaint but no new rows.
 */
#include "console/InspectorTimeline.h"

#include "console/ConsoleColors.h"
#include "console/ConsoleTimeline.h"

#include <QStringList>

TimelineRowText timelineRowText(const GatewayEvent& event) {
    const GatewayEventPayload& p = event.payload;
    const QString name = QString::fromStdString(p.toolName.value_or("Unknown"));
    TimelineRowText row;
    switch (event.eventType) {
    case GatewayEventType::toolCall:
        row.firstLine = QStringLiteral("Tool Call: ") + name;
        // An absent risk and "none" both leave the badge out; "high" gives "Risk: high".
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
        // The box is set even when the event names no command, so a reader has to check for empty
        // text as well as presence.
        row.commandBox = QString::fromStdString(p.originalCommand.value_or(""));
        break;
    case GatewayEventType::status:
        // The console's note where a turn was stopped.
        row.firstLine = QString::fromStdString(p.text.value_or(""));
        row.tint = TimelineTint::warning;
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

// The pointers lead into `events`; they dangle once that vector is destroyed or reallocates.
std::vector<const GatewayEvent*> timelineEvents(const std::vector<GatewayEvent>& events) {
    std::vector<const GatewayEvent*> out;
    for (const GatewayEvent& e : events) {
        if (inspectorTracesEvent(e)) {
            out.push_back(&e);
        }
    }
    return out;
}

QColor timelineTintColor(TimelineTint tint) {
    switch (tint) {
    case TimelineTint::success:
        return ConsoleColors::success().current();
    case TimelineTint::error:
        return ConsoleColors::error().current();
    case TimelineTint::warning:
        return ConsoleColors::warning().current();
    case TimelineTint::textPrimary:
        break;
    }
    return ConsoleColors::textPrimary().current();
}

int InspectorTimelineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant InspectorTimelineModel::data(const QModelIndex& index, int role) const {
    // rowText indexes without a check, so a row number past the end has to stop here.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const TimelineRowText& row = rowText(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.firstLine;
    case Qt::AccessibleTextRole: {
        QStringList parts{row.firstLine};
        if (row.riskBadge) {
            parts << *row.riskBadge;
        }
        if (row.commandBox && !row.commandBox->isEmpty()) {
            parts << *row.commandBox;
        }
        return parts.join(QStringLiteral(", "));
    }
    case Qt::ForegroundRole:
        return timelineTintColor(row.tint);
    // Worked out from the row count, not stored, which is why append must announce a change for
    // the row that loses this place.
    case IsLastRole:
        return index.row() == rowCount() - 1;
    case TintRole:
        return static_cast<int>(row.tint);
    default:
        return {};
    }
}

void InspectorTimelineModel::append(std::vector<TimelineRowText> rows) {
    // An empty batch would announce a range that ends before it begins.
    if (rows.empty()) {
        return;
    }
    const int first = rowCount();
    // Qt takes the last index inclusively: 2 rows added to 3 announce 3 to 4, and row 2 is then
    // refreshed below.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
    if (first > 0) {
        // The row that was last now draws its line towards the next.
        const QModelIndex previous = index(first - 1);
        emit dataChanged(previous, previous, {IsLastRole});
    }
}

void InspectorTimelineModel::clear() {
    // An already empty model skips the reset, so the panel can call this on its first fill without
    // making the view start over.
    if (m_rows.empty()) {
        return;
    }
    beginResetModel();
    m_rows.clear();
    endResetModel();
}
