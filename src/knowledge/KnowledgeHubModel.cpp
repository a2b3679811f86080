#include "knowledge/KnowledgeHubModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <exception>

KnowledgeHubModel::KnowledgeHubModel(RuntimeController& controller, Preferences& preferences, QObject* parent)
    : QObject(parent), m_controller(controller), m_preferences(preferences) {}

KnowledgeHubModel::~KnowledgeHubModel() {
    *m_alive = false;
}

StatusTone KnowledgeHubModel::statusTone(const std::string& status) {
    const QString s = QString::fromStdString(status).toLower();
    if (s == QLatin1String("indexed")) {
        return StatusTone::success;
    }
    if (s == QLatin1String("failed") || s == QLatin1String("source_missing")) {
        return StatusTone::error;
    }
    if (s == QLatin1String("pending") || s == QLatin1String("indexing")) {
        return StatusTone::warning;
    }
    return StatusTone::neutral;
}

QString KnowledgeHubModel::statusLabel(const std::string& status) {
    return QString::fromStdString(status).toUpper();
}

KnowledgeBodyState KnowledgeHubModel::bodyState() const {
    if (m_isLoading && m_documents.empty()) {
        return KnowledgeBodyState::loading;
    }
    if (!m_documents.empty()) {
        return KnowledgeBodyState::list;
    }
    // A failure shows in the list's banner (with Refresh), never as the introduction.
    return m_searchQuery.isEmpty() && !m_errorMessage ? KnowledgeBodyState::introduction
                                                      : KnowledgeBodyState::list;
}

std::string KnowledgeHubModel::workspacePath() const {
    // Read at each call and sent as stored: neither trimmed nor checked.
    return m_preferences.textOr(QString::fromLatin1(PrefKey::defaultWorkspacePath), QStringLiteral("."))
        .toStdString();
}

RuntimeNodeRole KnowledgeHubModel::nodeRole() const {
    return RuntimeController::nodeRoleFrom(m_preferences);
}

void KnowledgeHubModel::setError(QString text) {
    m_errorMessage = std::move(text);
    emit changed();
}

void KnowledgeHubModel::setSearchQuery(const QString& text) {
    if (text == m_searchQuery) {
        return;
    }
    m_searchQuery = text;
    emit changed();
    startLoad();
}

void KnowledgeHubModel::startLoad() {
    startDetached(loadDocuments());
}

QCoro::Task<void> KnowledgeHubModel::loadDocuments() {
    auto alive = m_alive;
    const quint64 tag = ++m_loadTag;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    std::optional<std::string> query;
    if (!m_searchQuery.isEmpty()) {
        query = m_searchQuery.toStdString();
    }
    std::vector<KnowledgeDocument> documents;
    std::exception_ptr failure;
    try {
        // The page's own read: left before the answer, it ends.
        auto listing = [&] {
            const GatewayRequestOwner owned(this);
            return m_controller.listKnowledgeDocuments(workspacePath(), query);
        }();
        documents = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || tag != m_loadTag) {
        co_return;
    }
    m_isLoading = false;
    if (failure) {
        m_errorMessage = QStringLiteral("Failed to load documents: ") + describeErrorText(failure);
    } else {
        m_documents = std::move(documents);
    }
    emit changed();
}

void KnowledgeHubModel::startReindex(const std::string& id) {
    startDetached(reindexDocument(id));
}

QCoro::Task<void> KnowledgeHubModel::reindexDocument(std::string id) {
    auto alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await m_controller.reindexKnowledgeDocument(id, workspacePath());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (failure) {
        setError(QStringLiteral("Failed to reindex document: ") + describeErrorText(failure));
        co_return;
    }
    co_await loadDocuments();
}

QCoro::Task<void> KnowledgeHubModel::deleteDocument(std::string id) {
    auto alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await m_controller.deleteKnowledgeDocument(id, workspacePath());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (failure) {
        setError(QStringLiteral("Failed to delete document: ") + describeErrorText(failure));
        co_return;
    }
    if (m_selectedDocument && m_selectedDocument->id == id) {
        m_selectedDocument.reset();
        emit changed();
    }
    co_await loadDocuments();
}

void KnowledgeHubModel::tapRow(const KnowledgeDocument& document) {
    if (m_selectedDocument && m_selectedDocument->id == document.id) {
        m_selectedDocument.reset();
    } else {
        m_selectedDocument = document;
    }
    emit changed();
}

void KnowledgeHubModel::closeInspector() {
    m_selectedDocument.reset();
    emit changed();
}

void KnowledgeHubModel::requestDelete(const std::string& id) {
    m_docToDelete = id;
    m_showDeleteConfirmation = true;
    emit changed();
}

void KnowledgeHubModel::cancelDelete() {
    m_docToDelete.reset();
    m_showDeleteConfirmation = false;
    emit changed();
}

void KnowledgeHubModel::confirmDelete() {
    m_showDeleteConfirmation = false;
    emit changed();
    if (!m_docToDelete) {
        return;
    }
    startDetached([](KnowledgeHubModel* self, std::string id) -> QCoro::Task<void> {
        auto alive = self->m_alive;
        co_await self->deleteDocument(id);
        if (*alive) {
            self->m_docToDelete.reset();
            emit self->changed();
        }
    }(this, *m_docToDelete));
}

void KnowledgeHubModel::openImportSheet() {
    m_showImportSheet = true;
    m_importError.reset();
    emit changed();
}

void KnowledgeHubModel::cancelImport() {
    m_importFilePath.clear();
    m_showImportSheet = false;
    emit changed();
}

void KnowledgeHubModel::setImportFilePath(const QString& text) {
    if (text == m_importFilePath) {
        return;
    }
    m_importFilePath = text;
    emit changed();
}

void KnowledgeHubModel::fileChosen(const QString& path) {
    setImportFilePath(path);
}

void KnowledgeHubModel::fileChoiceFailed(const QString& description) {
    setError(QStringLiteral("Failed to select file: ") + description);
}

void KnowledgeHubModel::startImport() {
    startDetached(importDocument());
}

QCoro::Task<void> KnowledgeHubModel::importDocument() {
    if (m_importFilePath.isEmpty() || m_isImporting) {
        co_return;
    }
    auto alive = m_alive;
    m_isImporting = true;
    m_importError.reset();
    emit changed();
    const std::string filePath = m_importFilePath.toStdString();
    std::exception_ptr failure;
    try {
        co_await m_controller.importKnowledge(filePath, workspacePath());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    m_isImporting = false;
    if (failure) {
        const QString text = QStringLiteral("Import failed: ") + describeErrorText(failure);
        m_importError = text;
        setError(text);
        co_return;
    }
    m_importFilePath.clear();
    m_showImportSheet = false;
    emit changed();
    co_await loadDocuments();
}
