#pragma once

// The parts of a merge written off the window's thread, taken one after
// another: the received tombstones and the workspaces in the merge's order,
// then the sessions, then the events. Each part takes up to its kind's size
// in records, and a tombstones part deletes at most a bounded number of event
// rows of the sessions it names, so no part holds the writer lock long
// whatever the size of one session: a long session's events go in parts of
// their own before the part that deletes its row. A part that gave way is
// taken again at half the size, and sizes grow back as parts land.

#include "confignode/SnapshotSync.h"

#include <array>
#include <cstddef>
#include <vector>

class MergePlan {
public:
    MergePlan(const DatabaseSnapshotDTO& changes, MergeOrder order);

    bool done() const { return m_phase >= m_phases.size(); }
    MergePart next() const;
    // Whether next() deletes by received tombstones.
    bool deletes() const;
    // The part next() gave landed whole (no shrink() came between).
    void landed();
    // It landed only event rows of its tombstoned sessions (it reached its
    // bound of them): the same tombstones are taken again.
    void landedEventsOnly();
    // Whether the part could be made smaller.
    bool shrink();

    // Event rows a tombstones part deletes at most.
    static constexpr std::size_t kMaxEventRows = 500;

private:
    enum class Kind { deletions, workspaces, sessions, events };
    struct Phase {
        Kind kind;
        std::size_t size;
        std::size_t at = 0;
    };
    static std::size_t kindIndex(Kind kind) { return static_cast<std::size_t>(kind); }
    // Where the current part ends: its kind's size on, within its phase.
    std::size_t end() const;
    void skipEmpty();

    // A session deleted takes its events along; an event is the smallest row.
    static constexpr std::array<std::size_t, 4> kMaxSizes{256, 1, 500, 2000};
    std::array<std::size_t, 4> m_sizes = kMaxSizes;
    std::size_t m_eventRows = kMaxEventRows;
    std::vector<Phase> m_phases;
    std::size_t m_phase = 0;
};
