#pragma once

// The "Workflows" section's page: the gateway's workflows, a sheet that
// creates an empty one, and a row per workflow that pushes the studio onto
// the detail column. The list loads each time the page comes into view, so
// coming back from the studio shows what was saved there. State and gateway
// work live in a WorkflowsListModel; the page draws and forwards.

#include "widgets/ErrorAlert.h"
#include "workflows/WorkflowsListModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <vector>

class AppSheet;
class Clock;
class EmptyStateView;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class RuntimeController;

class WorkflowsView : public QWidget {
    Q_OBJECT
public:
    WorkflowsView(RuntimeController& controller, Clock& clock, QWidget* parent = nullptr);
    static WorkflowsView* createShared();

    WorkflowsListModel& model() { return m_model; }
    QToolButton* addButton() const { return m_add; }
    EmptyStateView* emptyState() const { return m_empty; }
    EmptyStateView* failedState() const { return m_failed; }
    QWidget* loadingState() const { return m_loading; }
    QWidget* currentBody() const;
    bool showsEmptyState() const;
    // One button per workflow, in list order.
    const std::vector<QWidget*>& rows() const { return m_rows; }
    // Opens the workflow of row `index` in the studio.
    void openWorkflow(std::size_t index);

    AppSheet* createSheet() const { return m_sheet; }
    QLineEdit* nameField() const { return m_nameField; }
    QLineEdit* descriptionField() const { return m_descriptionField; }
    QLabel* sheetError() const { return m_sheetError; }
    QProgressBar* createProgress() const { return m_createProgress; }
    QMessageBox* alert() const { return m_alert->box(); }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Gives row `index` the focus and scrolls it into view; nothing past either end.
    void focusRow(int index);
    void redraw();
    void rebuildRows();
    void syncSheet();
    void openCreateSheet();

    RuntimeController& m_controller;
    WorkflowsListModel m_model;
    QToolButton* m_add = nullptr;
    QStackedWidget* m_body = nullptr;
    EmptyStateView* m_empty = nullptr;
    EmptyStateView* m_failed = nullptr;
    QWidget* m_loading = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    std::vector<QWidget*> m_rows;
    // The list the rows were built from, so a redraw for the sheet keeps them.
    std::vector<WorkflowDefinition> m_shown;
    bool m_rowsBuilt = false;
    ErrorAlert* m_alert = nullptr;
    QPointer<QDialog> m_sheetDialog;
    AppSheet* m_sheet = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLineEdit* m_descriptionField = nullptr;
    QLabel* m_sheetError = nullptr;
    QProgressBar* m_createProgress = nullptr;
};
