/*
 * Tracks a record's edits around each field write and gives links a storable value. A setter calls
 * willChange() while the fields still hold their old values, writes, then calls didChange(), which
 * hands the record to its context.
 */
#include "store/PersistentModel.h"

#include "store/ModelContext.h"

#include <atomic>

const char* configurationName(StoreConfiguration configuration) {
    return configuration == StoreConfiguration::synced ? "Synced" : "Local";
}

int EntityDescription::columnIndex(std::string_view column) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == column) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace {
std::atomic<std::uint64_t> g_nextTemporary{1};
}

PersistentModel::PersistentModel() : m_temporary(g_nextTemporary.fetch_add(1)) {}

PersistentModel::~PersistentModel() = default;

void PersistentModel::willChange() {
    // With m_changed already set the first snapshot stays, so m_base keeps the values from before
    // the whole run of edits.
    if (m_context && !m_deleted && m_rowId != 0 && !m_changed) {
        m_base = std::make_unique<std::vector<StoreValue>>(storedValues());
    }
}

void PersistentModel::didChange() {
    if (m_context && !m_deleted) {
        m_context->recordChanged(*this);
    }
}

void PersistentModel::joinContext(PersistentModel& a, PersistentModel& b) {
    if (a.m_context && !b.m_context) {
        a.m_context->insert(b.shared_from_this());
    } else if (b.m_context && !a.m_context) {
        b.m_context->insert(a.shared_from_this());
    }
}

StoreValue PersistentModel::ownerValue(const PersistentModel* owner, std::int64_t unresolvedRow) {
    if (owner) {
        if (owner->m_rowId != 0) {
            return owner->m_rowId;
        }
        // An unsaved owner with temporary 7 gives -7; temporaries start at 1, so this is never 0
        // and never equals a positive row id.
        return -static_cast<std::int64_t>(owner->m_temporary);
    }
    if (unresolvedRow != 0) {
        return unresolvedRow;
    }
    return {};
}
