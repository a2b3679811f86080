#include "knowledge/MemoryHubModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <exception>

MemoryHubModel::MemoryHubModel(RuntimeController& controller, Preferences& preferences, QObject* parent)
    : QObject(parent), m_controller(controller), m_preferences(preferences) {}

MemoryHubModel::~MemoryHubModel() {
    *m_alive = false;
}

const QStringList& MemoryHubModel::scopes() {
    static const QStringList list{QStringLiteral("All"),     QStringLiteral("user"),
                                  QStringLiteral("agent"),   QStringLiteral("workspace"),
                                  QStringLiteral("session"), QStringLiteral("workflow")};
    return list;
}

QString MemoryHubModel::scopeTitle(const QString& scope) {
    return scope.isEmpty() ? scope : scope.left(1).toUpper() + scope.mid(1);
}

MemoryBodyState MemoryHubModel::bodyState() const {
    if (m_isLoading && m_records.empty()) {
        return MemoryBodyState::loading;
    }
    // A failure shows in the list's banner (with Refresh), never as the empty state.
    if (m_records.empty() && m_searchQuery.isEmpty() && !m_errorMessage) {
        return MemoryBodyState::empty;
    }
    return MemoryBodyState::list;
}

std::string MemoryHubModel::workspacePath() const {
    return m_preferences.textOr(QString::fromLatin1(PrefKey::defaultWorkspacePath), QStringLiteral("."))
        .toStdString();
}

void MemoryHubModel::setSearchQuery(const QString& text) {
    if (text == m_searchQuery) {
        return;
    }
    m_searchQuery = text;
    emit changed();
    startLoad();
}

void MemoryHubModel::setSelectedScope(const QString& scope) {
    if (scope == m_selectedScope) {
        return;
    }
    m_selectedScope = scope;
    emit changed();
    startLoad();
}

void MemoryHubModel::startLoad() {
    startDetached(loadRecords());
}

QCoro::Task<void> MemoryHubModel::loadRecords() {
    auto alive = m_alive;
    const quint64 tag = ++m_loadTag;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    std::optional<std::string> query;
    if (!m_searchQuery.isEmpty()) {
        query = m_searchQuery.toStdString();
    }
    std::optional<std::string> scope;
    if (m_selectedScope != QLatin1String("All")) {
        scope = m_selectedScope.toStdString();
    }
    std::vector<MemoryRecord> records;
    std::exception_ptr failure;
    try {
        // The page never narrows by scope id. The page's own read: left
        // before the answer, it ends.
        auto listing = [&] {
            const GatewayRequestOwner owned(this);
            return m_controller.listMemoryRecords(workspacePath(), query, scope, std::nullopt);
        }();
        records = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || tag != m_loadTag) {
        co_return;
    }
    m_isLoading = false;
    if (failure) {
        m_errorMessage = QStringLiteral("Failed to load memory records: ") + describeErrorText(failure);
    } else {
        m_records = std::move(records);
    }
    emit changed();
}

QCoro::Task<void> MemoryHubModel::deleteRecord(std::string id) {
    auto alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await m_controller.deleteMemoryRecord(id, workspacePath());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (failure) {
        m_errorMessage = QStringLiteral("Failed to delete record: ") + describeErrorText(failure);
        emit changed();
        co_return;
    }
    co_await loadRecords();
}

void MemoryHubModel::tapRow(const MemoryRecord& record) {
    if (m_selectedRecord && m_selectedRecord->id == record.id) {
        m_selectedRecord.reset();
    } else {
        m_selectedRecord = record;
    }
    emit changed();
}

void MemoryHubModel::closeInspector() {
    m_selectedRecord.reset();
    emit changed();
}

void MemoryHubModel::requestDelete(const std::string& id) {
    m_recordToDelete = id;
    m_showDeleteConfirmation = true;
    emit changed();
}

void MemoryHubModel::cancelDelete() {
    m_recordToDelete.reset();
    m_showDeleteConfirmation = false;
    emit changed();
}

void MemoryHubModel::confirmDelete() {
    m_showDeleteConfirmation = false;
    emit changed();
    if (m_recordToDelete) {
        startDetached(deleteRecord(*m_recordToDelete));
    }
}
