#pragma once

// The knowledge page's screen state and operations, without widgets: the
// document list of the workspace in `defaultWorkspacePath`, the search, the
// body-state choice, reindex, delete after confirmation, the selection that
// the inspector shows and the import sheet's state. Every gateway call goes
// through the runtime controller; the page view only shows and forwards.

#include "gateway/KnowledgeDocuments.h"
#include "runtime/RuntimeState.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class Preferences;
class RuntimeController;

enum class KnowledgeBodyState { loading, introduction, list };

// The colour family of a status label; the view maps it to theme colours.
enum class StatusTone { success, error, warning, neutral };

class KnowledgeHubModel : public QObject {
    Q_OBJECT
public:
    KnowledgeHubModel(RuntimeController& controller, Preferences& preferences, QObject* parent = nullptr);
    ~KnowledgeHubModel() override;

    static StatusTone statusTone(const std::string& status);
    static QString statusLabel(const std::string& status);

    const std::vector<KnowledgeDocument>& documents() const { return m_documents; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QString& searchQuery() const { return m_searchQuery; }
    const std::optional<KnowledgeDocument>& selectedDocument() const { return m_selectedDocument; }
    const std::optional<std::string>& docToDelete() const { return m_docToDelete; }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    KnowledgeBodyState bodyState() const;

    // A changed text starts one load at once (no merging of keystrokes).
    void setSearchQuery(const QString& text);
    // Only the newest load's answer is applied, so a slow answer for an older
    // search text never replaces the rows of a newer one.
    QCoro::Task<void> loadDocuments();
    void startLoad();
    QCoro::Task<void> reindexDocument(std::string id);
    void startReindex(const std::string& id);
    QCoro::Task<void> deleteDocument(std::string id);

    // The row tap: the selected row closes the inspector, another switches it.
    void tapRow(const KnowledgeDocument& document);
    void closeInspector();

    // The delete confirmation.
    void requestDelete(const std::string& id);
    void cancelDelete();
    // Starts the deletion of the pending id, if any; the id is cleared when
    // it has ended.
    void confirmDelete();

    // The import sheet.
    bool showImportSheet() const { return m_showImportSheet; }
    const QString& importFilePath() const { return m_importFilePath; }
    bool isImporting() const { return m_isImporting; }
    bool isImportDisabled() const { return m_importFilePath.isEmpty() || m_isImporting; }
    // The last import failure, shown inside the sheet (the page's banner is
    // hidden behind it); cleared when the sheet opens or an import starts.
    const std::optional<QString>& importError() const { return m_importError; }
    void openImportSheet();
    void cancelImport();
    void setImportFilePath(const QString& text);
    QCoro::Task<void> importDocument();
    void startImport();
    // The chooser's outcomes.
    void fileChosen(const QString& path);
    void fileChoiceFailed(const QString& description);
    // Which chooser "Browse" offers; read anew at every call.
    RuntimeNodeRole nodeRole() const;

signals:
    void changed();

private:
    std::string workspacePath() const;
    void setError(QString text);

    RuntimeController& m_controller;
    Preferences& m_preferences;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<KnowledgeDocument> m_documents;
    bool m_isLoading = false;
    quint64 m_loadTag = 0;
    std::optional<QString> m_errorMessage;
    std::optional<std::string> m_docToDelete;
    bool m_showDeleteConfirmation = false;
    QString m_searchQuery;
    std::optional<KnowledgeDocument> m_selectedDocument;
    bool m_showImportSheet = false;
    QString m_importFilePath;
    bool m_isImporting = false;
    std::optional<QString> m_importError;
};
