/*
 * Walks a merge as a list of phases, each with a record count and a position, and hands out index
 * ranges over the change set's lists. The caller takes next() and reports one outcome: landed()
 * moves on, landedEventsOnly() stays put, shrink() halves the part. next() changes nothing itself,
 * and like landed() and shrink() it needs done() to be false, as the current phase is indexed
 * unchecked.
 */
#include "confignode/MergePlan.h"

#include <algorithm>

MergePlan::MergePlan(const DatabaseSnapshotDTO& changes, MergeOrder order) {
    const std::size_t deletions = changes.deletedSessionIDs ? changes.deletedSessionIDs->size() : 0;
    const Phase tombstones{Kind::deletions, deletions};
    // The whole workspace list counts as one record, so it lands in a single part.
    const Phase workspaces{Kind::workspaces, changes.workspaces.empty() ? 0u : 1u};
    if (order == MergeOrder::client) {
        m_phases = {tombstones, workspaces};
    } else {
        m_phases = {workspaces, tombstones};
    }
    m_phases.push_back({Kind::sessions, changes.sessions.size()});
    m_phases.push_back({Kind::events, changes.streamEvents.size()});
    skipEmpty();
}

MergePart MergePlan::next() const {
    const Phase& p = m_phases[m_phase];
    const std::pair<std::size_t, std::size_t> range{p.at, end()};
    MergePart part;
    switch (p.kind) {
    case Kind::deletions:
        part.deletions = range;
        part.eventRows = m_eventRows;
        break;
    case Kind::workspaces:
        part.workspaces = true;
        break;
    case Kind::sessions:
        part.sessions = range;
        break;
    case Kind::events:
        part.events = range;
        break;
    }
    return part;
}

bool MergePlan::deletes() const {
    return !done() && m_phases[m_phase].kind == Kind::deletions;
}

void MergePlan::landed() {
    Phase& p = m_phases[m_phase];
    // The position must move before the size doubles: a part taken at 64 ends at 64, while
    // doubling first would jump to 128 and skip 64 records.
    p.at = end();
    std::size_t& size = m_sizes[kindIndex(p.kind)];
    size = std::min(kMaxSizes[kindIndex(p.kind)], size * 2);
    if (p.kind == Kind::deletions) {
        m_eventRows = std::min(kMaxEventRows, m_eventRows * 2);
    }
    skipEmpty();
}

void MergePlan::landedEventsOnly() {
    m_eventRows = std::min(kMaxEventRows, m_eventRows * 2);
}

bool MergePlan::shrink() {
    const Kind kind = m_phases[m_phase].kind;
    std::size_t& size = m_sizes[kindIndex(kind)];
    bool smaller = false;
    // A deletions part has two bounds, and halving either one counts as smaller.
    if (kind == Kind::deletions && m_eventRows > 1) {
        m_eventRows = std::max<std::size_t>(1, m_eventRows / 2);
        smaller = true;
    }
    if (size > 1) {
        size = std::max<std::size_t>(1, size / 2);
        smaller = true;
    }
    return smaller;
}

std::size_t MergePlan::end() const {
    const Phase& p = m_phases[m_phase];
    return std::min(p.size, p.at + m_sizes[kindIndex(p.kind)]);
}

void MergePlan::skipEmpty() {
    while (m_phase < m_phases.size() && m_phases[m_phase].at >= m_phases[m_phase].size) {
        ++m_phase;
    }
}
