#pragma once

// The detail of the evaluation studio for one dataset: its header, the tab
// picker, the test-case tab with its list, the test-case sheet, the
// import sheet and the export, and the runs tab; the analytics and schedules sections come
// from DatasetEditorSections. Built anew for each selected dataset; its
// state and rules live in a DatasetEditorModel.

#include "widgets/ErrorAlert.h"
#include "evaluation/DatasetEditorModel.h"
#include "evaluation/TestCaseListModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class AppSheet;
class DatasetRunsTab;
class EmptyStateView;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class RuntimeController;

class DatasetEditorView : public QWidget {
    Q_OBJECT
public:
    DatasetEditorView(RuntimeController& controller, EvaluationDatasetDTO dataset, QWidget* parent = nullptr);

    DatasetEditorModel& model() { return m_model; }
    QLabel* countLabel() const { return m_count; }
    QTabBar* tabPicker() const { return m_tabs; }
    // The page of each segment of the picker, in the picker's order.
    QStackedWidget* tabPages() const { return m_tabPages; }
    DatasetRunsTab* runsTab() const { return m_runsTab; }
    QListView* testCaseList() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }
    // In the list's place until the test cases have come: the load, or its failure with "Retry".
    QWidget* testCasesLoading() const { return m_casesLoading; }
    EmptyStateView* testCasesFailed() const { return m_casesFailed; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* exportButton() const { return m_export; }
    AppSheet* testCaseSheet() const { return m_caseSheet; }
    AppSheet* importSheet() const { return m_importSheet; }
    QPushButton* importCsvButton() const { return m_importCsv; }
    QPlainTextEdit* importEditor() const { return m_importText; }
    QLineEdit* keyField() const { return m_keyField; }
    QLineEdit* valueField() const { return m_valueField; }
    QLineEdit* expectedField() const { return m_expectedField; }
    QLineEdit* rubricField() const { return m_rubricField; }
    QWidget* variablesPanel() const { return m_variablesPanel; }
    QMessageBox* alert() const { return m_alert->box(); }
    // The context menu of a row: "Edit" and "Delete".
    QMenu* contextMenuFor(int row);
    // The list's delete action for its selected rows: asks first, naming the count.
    void deleteSelectedRows();
    // That question, while it is open.
    QMessageBox* deleteConfirmation() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Adds a segment to the picker with the page it shows.
    void redraw();
    void showSelectedTab();
    void syncList();
    void syncTestCasePage();
    void openCaseSheet();
    void rebuildVariables();
    void openImportSheet();

    RuntimeController& m_controller;
    DatasetEditorModel m_model;
    TestCaseListModel m_rows;
    bool m_loaded = false;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_tabPages = nullptr;
    DatasetRunsTab* m_runsTab = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
    QStackedWidget* m_content = nullptr;
    QPointer<QWidget> m_section;
    int m_shownTab = 0;
    QLabel* m_empty = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_casesLoading = nullptr;
    EmptyStateView* m_casesFailed = nullptr;
    ErrorAlert* m_alert = nullptr;

    QPointer<QDialog> m_caseDialog;
    AppSheet* m_caseSheet = nullptr;
    QLineEdit* m_keyField = nullptr;
    QLineEdit* m_valueField = nullptr;
    QLineEdit* m_expectedField = nullptr;
    QLineEdit* m_rubricField = nullptr;
    QWidget* m_variablesPanel = nullptr;
    QVBoxLayout* m_variablesLines = nullptr;

    QPointer<QDialog> m_importDialog;
    AppSheet* m_importSheet = nullptr;
    QPlainTextEdit* m_importText = nullptr;
    QPushButton* m_importCsv = nullptr;

    QPointer<QMessageBox> m_deleteConfirmation;
};
