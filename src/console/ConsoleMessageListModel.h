#pragma once

// The message list as a model: one row per timeline element that gets a
// bubble, in timeline order. Appends insert one row; a streamed delta merged
// into the last element changes only the last row, so the rest of the list
// keeps its layout. Deltas are coalesced: the last row is republished at most
// once per interval (a frame), however fast tokens arrive.

#include "gateway/GatewayEvent.h"

#include <QAbstractListModel>
#include <QSet>
#include <QTimer>

#include <chrono>

#include <vector>

class GatewayConsoleViewModel;

class ConsoleMessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TimelineIndexRole = Qt::UserRole + 1, SequenceRole, ExpandedRole, RevisionRole };

    explicit ConsoleMessageListModel(const GatewayConsoleViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const GatewayEvent& eventAt(int row) const;
    int timelineIndexAt(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    // Foldable bubbles (reasoning, tool call, tool result) remember their state per element.
    bool isExpanded(int row) const;
    void toggleExpanded(int row);
    // Bumped whenever a row's content changes (merge or fold), for layout caches.
    quint64 revision(int row) const;
    void setCoalescingInterval(std::chrono::milliseconds interval) { m_coalesce.setInterval(interval); }
    // Publishes a pending merge now.
    void flushMerges();

signals:
    // The last row's text grew (a merged delta); the count did not change.
    void lastRowGrew();

private:
    void onAppended(int timelineIndex);
    void onMerged(int timelineIndex);
    void onCompleted(int timelineIndex);

    const GatewayConsoleViewModel& m_viewModel;
    std::vector<int> m_rows; // timeline index of each row
    QSet<int> m_expanded;    // by timeline index
    quint64 m_lastRowRevision = 0;
    bool m_mergePending = false;
    QTimer m_coalesce;
    QHash<int, quint64> m_foldRevisions;
};
