#pragma once

// The memory page's screen state and operations, without widgets: the
// records of the workspace in `defaultWorkspacePath`, the search and the
// scope filter, the body-state choice, delete after confirmation and the
// selection that the inspector shows. Reads and deletes only.

#include "gateway/KnowledgeDocuments.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class Preferences;
class RuntimeController;

enum class MemoryBodyState { loading, empty, list };

class MemoryHubModel : public QObject {
    Q_OBJECT
public:
    MemoryHubModel(RuntimeController& controller, Preferences& preferences, QObject* parent = nullptr);
    ~MemoryHubModel() override;

    // The filter's values, in order; "All" sends no scope.
    static const QStringList& scopes();
    // A segment's label: the entry capitalised.
    static QString scopeTitle(const QString& scope);

    const std::vector<MemoryRecord>& records() const { return m_records; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QString& searchQuery() const { return m_searchQuery; }
    const QString& selectedScope() const { return m_selectedScope; }
    const std::optional<MemoryRecord>& selectedRecord() const { return m_selectedRecord; }
    const std::optional<std::string>& recordToDelete() const { return m_recordToDelete; }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    MemoryBodyState bodyState() const;

    // Each change starts one load at once.
    void setSearchQuery(const QString& text);
    void setSelectedScope(const QString& scope);
    // Only the newest load's answer is applied.
    QCoro::Task<void> loadRecords();
    void startLoad();
    QCoro::Task<void> deleteRecord(std::string id);

    void tapRow(const MemoryRecord& record);
    void closeInspector();

    void requestDelete(const std::string& id);
    void cancelDelete();
    void confirmDelete();

signals:
    void changed();

private:
    std::string workspacePath() const;

    RuntimeController& m_controller;
    Preferences& m_preferences;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<MemoryRecord> m_records;
    bool m_isLoading = false;
    quint64 m_loadTag = 0;
    std::optional<QString> m_errorMessage;
    std::optional<std::string> m_recordToDelete;
    bool m_showDeleteConfirmation = false;
    QString m_searchQuery;
    QString m_selectedScope = QStringLiteral("All");
    std::optional<MemoryRecord> m_selectedRecord;
};
