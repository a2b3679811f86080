#pragma once

// What the inspector shows for its telemetry and its timeline rows, as data,
// so the texts and colours are tested without widgets.

#include "gateway/GatewayEvent.h"

#include <QAbstractListModel>
#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

enum class TimelineTint { textPrimary, success, error, warning };

struct TimelineRowText {
    QString firstLine; // empty: the row has no content (a type the timeline does not describe)
    TimelineTint tint = TimelineTint::textPrimary;
    std::optional<QString> riskBadge;  // "Risk: high"
    bool riskIsSafe = false;           // a read-only class: the badge is no warning
    std::optional<QString> commandBox; // the command a command-usage event ran (may be empty)
    bool operator==(const TimelineRowText&) const = default;
};

TimelineRowText timelineRowText(const GatewayEvent& event);

// A token count as plain digits, no grouping; a missing count is 0.
QString tokenCountText(std::optional<std::int64_t> count);

// The events the timeline lists, in order.
std::vector<const GatewayEvent*> timelineEvents(const std::vector<GatewayEvent>& events);

// The timeline's rows as a list model: one row per traced event, painted by
// TimelineRowDelegate, so thousands of tool events make no widget each.
class InspectorTimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsLastRole = Qt::UserRole + 1, // bool: the last row draws no line below its marker
        TintRole,                      // int: the first line's TimelineTint
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the first line; accessible text: every text of the row;
    // foreground: the first line's colour in the current appearance.
    QVariant data(const QModelIndex& index, int role) const override;

    void append(std::vector<TimelineRowText> rows);
    void clear();
    const TimelineRowText& rowText(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

private:
    std::vector<TimelineRowText> m_rows;
};

// The first line's colour for a tint, in the current appearance.
QColor timelineTintColor(TimelineTint tint);
