/*
 * Maps timeline elements to list rows and turns view model signals into row inserts and data
 * changes. Rows hold timeline indexes, so texts are read from the view model on demand and folding
 * state stays tied to the element. A merge into the last row only marks it pending and starts a
 * timer; the timer, a new element or a completion then publishes it through flushMerges.
 */
#include "console/ConsoleMessageListModel.h"

#include "console/ConsoleTimeline.h"
#include "console/GatewayConsoleViewModel.h"

#include <algorithm>

ConsoleMessageListModel::ConsoleMessageListModel(const GatewayConsoleViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent), m_viewModel(viewModel) {
    const auto& events = viewModel.events();
    m_rows.reserve(events.size());
    // Elements present before the signals are connected get their rows here. Indexes are pushed in
    // ascending order, which onCompleted's binary search relies on.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (consoleShowsRow(events[i])) {
            m_rows.push_back(static_cast<int>(i));
        }
    }
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(std::chrono::milliseconds(33));
    connect(&m_coalesce, &QTimer::timeout, this, &ConsoleMessageListModel::flushMerges);
    connect(&viewModel, &GatewayConsoleViewModel::eventAppended, this, &ConsoleMessageListModel::onAppended);
    connect(&viewModel, &GatewayConsoleViewModel::lastEventMerged, this, &ConsoleMessageListModel::onMerged);
    connect(&viewModel, &GatewayConsoleViewModel::eventCompleted, this,
            &ConsoleMessageListModel::onCompleted);
}

int ConsoleMessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

// Row numbers and timeline indexes differ as soon as one element has no row. Both lookups use
// at(), so a bad row throws instead of reading out of bounds.
const GatewayEvent& ConsoleMessageListModel::eventAt(int row) const {
    return m_viewModel.events().at(static_cast<std::size_t>(timelineIndexAt(row)));
}

QVariant ConsoleMessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case TimelineIndexRole:
        return timelineIndexAt(index.row());
    case SequenceRole:
        return QVariant::fromValue<qint64>(eventAt(index.row()).sequence);
    case ExpandedRole:
        return isExpanded(index.row());
    case RevisionRole:
        return QVariant::fromValue<quint64>(revision(index.row()));
    case Qt::DisplayRole:
        return QString::fromStdString(eventAt(index.row()).payload.text.value_or(std::string()));
    default:
        return {};
    }
}

bool ConsoleMessageListModel::isExpanded(int row) const {
    return m_expanded.contains(timelineIndexAt(row));
}

void ConsoleMessageListModel::toggleExpanded(int row) {
    const int t = timelineIndexAt(row);
    // remove returns false when the element was not expanded, and only then is it inserted, so
    // each call flips the state.
    if (!m_expanded.remove(t)) {
        m_expanded.insert(t);
    }
    ++m_foldRevisions[t];
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {ExpandedRole, RevisionRole});
}

quint64 ConsoleMessageListModel::revision(int row) const {
    const int t = timelineIndexAt(row);
    // Two toggles give 4. If the element is also the timeline's last one and three merges were
    // counted, 3 << 20 is added, giving 3145732.
    quint64 r = m_foldRevisions.value(t) << 1;
    if (t == static_cast<int>(m_viewModel.events().size()) - 1) {
        r += m_lastRowRevision << 20;
    }
    return r;
}

void ConsoleMessageListModel::onAppended(int timelineIndex) {
    // The previous last row gets its final text before a new one follows.
    flushMerges();
    if (!consoleShowsRow(m_viewModel.events().at(static_cast<std::size_t>(timelineIndex)))) {
        return;
    }
    const int row = rowCount();
    beginInsertRows({}, row, row);
    // The row list may change only between the begin and end calls, or attached views would see a
    // count that disagrees with the signals.
    m_rows.push_back(timelineIndex);
    endInsertRows();
}

void ConsoleMessageListModel::onMerged(int timelineIndex) {
    // The growing element has no row, so it is counted but there is nothing to republish.
    if (m_rows.empty() || m_rows.back() != timelineIndex) {
        ++m_lastRowRevision;
        return;
    }
    m_mergePending = true;
    // A running timer is not restarted: a steady stream would otherwise keep pushing the update
    // back.
    if (!m_coalesce.isActive()) {
        m_coalesce.start();
    }
}

void ConsoleMessageListModel::onCompleted(int timelineIndex) {
    // The streamed text is final: published now rather than a frame later.
    flushMerges();
    // With rows {0, 2, 5}, index 2 finds row 1, while index 3 stops at 5, does not match and is
    // ignored.
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), timelineIndex);
    if (it == m_rows.end() || *it != timelineIndex) {
        return;
    }
    // Counted per element, because the merge counter reaches revision only for the timeline's last
    // element.
    ++m_foldRevisions[timelineIndex];
    const QModelIndex i = index(static_cast<int>(it - m_rows.begin()));
    emit dataChanged(i, i, {Qt::DisplayRole, RevisionRole});
}

void ConsoleMessageListModel::flushMerges() {
    m_coalesce.stop();
    if (!m_mergePending) {
        return;
    }
    m_mergePending = false;
    ++m_lastRowRevision;
    // A pending merge belongs to the last row, since onAppended flushes before it adds another,
    // and it is only set when a row exists.
    const QModelIndex i = index(rowCount() - 1);
    emit dataChanged(i, i, {Qt::DisplayRole, SequenceRole, RevisionRole});
    emit lastRowGrew();
}
