#pragma once

// The "Eval Studio" section's page: the gateway's evaluation datasets beside
// the editor of the selected one. The detail column is its own navigation
// stack, so the editor's pages can push onto it. The state and gateway work
// live in an EvaluationStudioModel; the page draws and forwards.

#include "widgets/ErrorAlert.h"
#include "evaluation/EvaluationStudioModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class AppSheet;
class DatasetEditorView;
class DetailNavigationStack;
class EmptyStateView;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;
class RuntimeController;

class EvaluationStudioView : public QWidget {
    Q_OBJECT
public:
    explicit EvaluationStudioView(RuntimeController& controller, QWidget* parent = nullptr);
    static EvaluationStudioView* createShared();

    EvaluationStudioModel& model() { return m_model; }
    QListWidget* datasetList() const { return m_list; }
    // In the list's place while it has no rows: the load, or its failure with "Retry".
    QWidget* datasetsLoading() const { return m_listLoading; }
    EmptyStateView* datasetsFailed() const { return m_listFailed; }
    QToolButton* newDatasetButton() const { return m_new; }
    DetailNavigationStack* detailStack() const { return m_stack; }
    // The editor shown in the detail, or null while the empty state shows.
    DatasetEditorView* editor() const;
    EmptyStateView* emptyState() const;
    AppSheet* createSheet() const { return m_sheet; }
    QLineEdit* sheetNameField() const { return m_sheetName; }
    QMessageBox* alert() const { return m_alert->box(); }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildSidebar();
    void applyListStyle();
    void redraw();
    void rebuildRows();
    void syncSidebarPage();
    void syncSelection();
    void syncDetail();
    void openCreateSheet();

    RuntimeController& m_controller;
    EvaluationStudioModel m_model;
    QToolButton* m_new = nullptr;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_sidebarPages = nullptr;
    QWidget* m_listLoading = nullptr;
    EmptyStateView* m_listFailed = nullptr;
    DetailNavigationStack* m_stack = nullptr;
    // The dataset the detail's editor was built for; absent for the empty state.
    std::optional<std::string> m_shownDatasetId;
    bool m_detailBuilt = false;
    ErrorAlert* m_alert = nullptr;
    QPointer<QDialog> m_sheetDialog;
    AppSheet* m_sheet = nullptr;
    QLineEdit* m_sheetName = nullptr;
    bool m_selecting = false;
    // The datasets the rows show: a selection alone moves the current row
    // and never rebuilds them (it comes from the list's own signal).
    std::vector<EvaluationDatasetDTO> m_shownDatasets;
};
