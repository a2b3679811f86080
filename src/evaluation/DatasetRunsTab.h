#pragma once

// The dataset editor's "Evaluation Runs" tab: the editor's runs, newest
// created first, each row pushing the run's view onto the studio's detail
// stack, and "New Run", which opens the new-run sheet.

#include "gateway/EvaluationDocuments.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <vector>

class CreateEvaluationRunSheet;
class DatasetEditorModel;
class EmptyStateView;
class EvaluationRunView;
class QDialog;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class RuntimeController;

// The runs as a Qt item model, in the editor's order.
class RunListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRuns(const std::vector<EvaluationRunDTO>& runs);
    const EvaluationRunDTO& run(int row) const { return m_runs.at(static_cast<size_t>(row)); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<EvaluationRunDTO> m_runs;
};

class DatasetRunsTab : public QWidget {
    Q_OBJECT
public:
    DatasetRunsTab(RuntimeController& controller, DatasetEditorModel& editor, QWidget* parent = nullptr);
    ~DatasetRunsTab() override;

    QLabel* countLabel() const { return m_count; }
    QLabel* emptyLabel() const { return m_empty; }
    // In the list's place until the runs have come: the load, or its failure with "Retry".
    QWidget* loadingPage() const { return m_loading; }
    EmptyStateView* failedPage() const { return m_failed; }
    QListView* runList() const { return m_list; }
    QPushButton* newRunButton() const { return m_newRun; }
    // The sheet now shown, if any.
    CreateEvaluationRunSheet* sheet() const;
    // Pushes the run view of a row, as a click on it does.
    EvaluationRunView* openRun(int row);

private:
    void syncRuns();
    void syncPage();
    void syncSheet();

    RuntimeController& m_controller;
    DatasetEditorModel& m_editor;
    RunListModel m_rows;
    QLabel* m_count = nullptr;
    QPushButton* m_newRun = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_empty = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_loading = nullptr;
    EmptyStateView* m_failed = nullptr;
    QPointer<QDialog> m_sheetDialog;
    QPointer<CreateEvaluationRunSheet> m_sheet;
};
