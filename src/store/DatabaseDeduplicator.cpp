/*
 * Runs one generic pass over sessions, then agents, then events, and saves the context once at the
 * end. Each pass groups the rows of repeated ids, sorts a group so that the survivor comes first,
 * lets it adopt the children of the others and removes those. The types differ only in the
 * ordering and the adoption step passed in. An exception in any pass returns before the save.
 */
#include "store/DatabaseDeduplicator.h"

#include "core/AppLogger.h"
#include "core/IdHash.h"
#include "core/KeyOrdering.h"
#include "store/AgentSession.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace {

const char* kCategory = "DatabaseDeduplicator";

// Groups the rows of the ids that repeat in fetch order; keeps the first of
// each group by `before`, hands it every other one to `adopt` and returns how
// many rows it deleted. Only the repeated ids' rows are loaded: a store
// without duplicates costs one grouped query over the id index per type.
template <class T, class Before, class Adopt>
long deduplicate(ModelContext& context, Before before, Adopt adopt) {
    const std::vector<StoreValue> repeated = context.repeatedValues<T>("id");
    if (repeated.empty()) {
        return 0;
    }
    auto rows = context.fetchWhereIn<T>("id", repeated);
    std::unordered_map<QUuid, std::vector<std::shared_ptr<T>>, IdHasher> groups;
    // An unordered_map has no dependable iteration order, so this list keeps the ids in the order
    // first fetched.
    std::vector<QUuid> order;
    for (auto& row : rows) {
        auto& group = groups[row->id()];
        // Empty only when the look-up above has just created the group, so each id is listed once.
        if (group.empty()) {
            order.push_back(row->id());
        }
        group.push_back(row);
    }
    long deleted = 0;
    for (const QUuid& id : order) {
        auto& group = groups[id];
        if (group.size() < 2) {
            continue;
        }
        // Stable, so rows that compare equal stay in fetch order. `before` must be a strict
        // ordering, > and not >=. Sessions dated 300, none and 500 sort to 500, 300, none; the
        // first stays and two are deleted.
        std::stable_sort(group.begin(), group.end(), before);
        for (std::size_t i = 1; i < group.size(); ++i) {
            adopt(group.front(), group[i]);
            context.remove(group[i]);
            ++deleted;
        }
    }
    return deleted;
}

} // namespace

void DatabaseDeduplicator::deduplicateAll(ModelContext& context) {
    AppLogger& log = AppLogger::shared();
    log.info("Starting database deduplication...", kCategory);
    long sessions = 0;
    long agents = 0;
    long events = 0;
    try {
        sessions = deduplicate<AgentSession>(
            context,
            [](const auto& a, const auto& b) {
                // A missing date is the earliest possible one.
                const qint64 ta =
                    a->updatedAt() ? a->updatedAt()->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
                const qint64 tb =
                    b->updatedAt() ? b->updatedAt()->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
                return ta > tb;
            },
            [](const std::shared_ptr<AgentSession>& survivor, const std::shared_ptr<AgentSession>& copy) {
                // A separate copy of the list, since setSession() may alter the relationship being
                // walked.
                const auto children = copy->events();
                for (const auto& event : children) {
                    event->setSession(survivor);
                }
            });
        // The swapped arguments sort names in descending order: of "Ada" and "Bob", "Bob"
        // survives.
        agents = deduplicate<PallexAgent>(
            context, [](const auto& a, const auto& b) { return KeyOrdering::nfcLess(b->name(), a->name()); },
            [](const std::shared_ptr<PallexAgent>& survivor, const std::shared_ptr<PallexAgent>& copy) {
                const auto children = copy->sessions();
                for (const auto& session : children) {
                    session->setAgent(survivor);
                }
            });
        // Events have no children to hand over, so the adoption step is empty.
        events = deduplicate<PersistentStreamEvent>(
            context, [](const auto& a, const auto& b) { return a->timestamp() > b->timestamp(); },
            [](const auto&, const auto&) {});
    } catch (const std::exception& e) {
        log.error(std::string("Deduplication failed: ") + e.what(), kCategory);
        return;
    }
    // With nothing removed there is nothing to write, so the save is skipped.
    if (sessions == 0 && agents == 0 && events == 0) {
        log.info("No duplicates found.", kCategory);
        return;
    }
    log.info("Deduplication complete. Deleted " + std::to_string(sessions) + " sessions, " +
                 std::to_string(agents) + " agents, " + std::to_string(events) + " events.",
             kCategory);
    try {
        context.save();
    } catch (const std::exception& e) {
        log.error(std::string("Deduplication failed: ") + e.what(), kCategory);
    }
}
