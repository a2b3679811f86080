#pragma once

// The "Prompt Studio" section's page: the prompt list with its filter menu
// and "New Prompt" beside the editor of the selected prompt. The list's state
// and gateway work live in a PromptStudioModel; the page draws and forwards.

#include "widgets/ErrorAlert.h"
#include "prompts/PromptStudioModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class AppSheet;
class EmptyStateView;
class PromptEditorView;

class QListWidget;
class QMenu;

class QPlainTextEdit;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QToolButton;
class RuntimeController;

class PromptStudioView : public QWidget {
    Q_OBJECT
public:
    explicit PromptStudioView(RuntimeController& controller, QWidget* parent = nullptr);
    static PromptStudioView* createShared();

    PromptStudioModel& model() { return m_model; }
    QToolButton* filterButton() const { return m_filter; }
    QMenu* filterMenu() const { return m_filterMenu; }
    QToolButton* newPromptButton() const { return m_new; }
    QListWidget* promptList() const { return m_list; }
    QWidget* loadingView() const { return m_loading; }
    EmptyStateView* noPromptsView() const { return m_noPrompts; }
    // Stands for the list while no load has answered and the last one failed.
    EmptyStateView* failedView() const { return m_failed; }
    EmptyStateView* noMatchView() const { return m_noMatch; }
    EmptyStateView* noSelectionView() const { return m_noSelection; }
    PromptEditorView* editor() const { return m_editor; }
    QMessageBox* alert() const { return m_alert->box(); }
    AppSheet* createSheet() const { return m_sheet; }
    QLineEdit* sheetNameField() const { return m_sheetName; }
    QPlainTextEdit* sheetContentField() const { return m_sheetContent; }
    // The context menu of a row (or of the list when `row` is negative).
    QMenu* contextMenuFor(int row);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildSidebar();
    void rebuildFilterMenu();
    void applyStyle();
    void redraw();
    void rebuildRows();
    void syncEditor();
    void openCreateSheet();

    RuntimeController& m_controller;
    PromptStudioModel m_model;
    QSplitter* m_splitter = nullptr;
    QToolButton* m_filter = nullptr;
    QMenu* m_filterMenu = nullptr;
    QToolButton* m_new = nullptr;
    QStackedWidget* m_sidebarStack = nullptr;
    QWidget* m_loading = nullptr;
    EmptyStateView* m_noPrompts = nullptr;
    EmptyStateView* m_failed = nullptr;
    EmptyStateView* m_noMatch = nullptr;
    QListWidget* m_list = nullptr;
    std::vector<PromptDTO> m_shownRows;
    QStackedWidget* m_detail = nullptr;
    EmptyStateView* m_noSelection = nullptr;
    PromptEditorView* m_editor = nullptr;
    ErrorAlert* m_alert = nullptr;
    QPointer<QDialog> m_sheetDialog;
    AppSheet* m_sheet = nullptr;
    QLineEdit* m_sheetName = nullptr;
    QPlainTextEdit* m_sheetContent = nullptr;
    bool m_selecting = false;
};
