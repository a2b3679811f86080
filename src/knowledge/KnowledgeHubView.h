#pragma once

// The Knowledge section's page, "Knowledge Studio": the documents of the
// workspace in `defaultWorkspacePath` as cards in a list view, the search
// field and the Import and Refresh buttons in the header, the introduction
// while there is nothing to list, the document inspector beside the list
// and the import sheet. The page model holds every state.

#include "knowledge/InspectorPanel.h"
#include "knowledge/KnowledgeHubModel.h"
#include "knowledge/KnowledgeImportSheet.h"
#include "knowledge/StudioListModels.h"
#include "workspaces/ui/RemoteFileBrowserView.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppPageContainer;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

class KnowledgeHubView : public QWidget {
    Q_OBJECT
public:
    // Answers the chosen local file, or nothing when the user cancelled.
    using FileChooser = std::function<std::optional<QString>(QWidget* parent)>;
    // Asks the user to confirm; true means "Delete".
    using Confirmer = std::function<bool(QWidget* parent, const QString& title, const QString& message)>;

    KnowledgeHubView(RuntimeController& controller, Preferences& preferences, QWidget* parent = nullptr);
    static KnowledgeHubView* createShared();

    KnowledgeHubModel& model() { return m_model; }
    KnowledgeListModel& listModel() { return m_listModel; }
    AppPageContainer* container() const { return m_container; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* importButton() const { return m_importButton; }
    QListView* listView() const { return m_list; }
    QLabel* errorBanner() const { return m_error; }
    QWidget* currentBody() const;
    QWidget* introduction() const { return m_introduction; }
    KnowledgeDocumentInspector* inspector() const { return m_inspector; }
    KnowledgeImportSheet* importSheet() const { return m_sheet; }
    QDialog* importDialog() const { return m_dialog; }
    // The gateway host's file browser while it is open (a Client's "Browse").
    RemoteFileBrowserView* remoteBrowser() const { return m_browser; }

    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }

    // The row's "More Actions" menu, as a tap on its button opens it.
    void openRowMenu(int row, const QPoint& globalPos);
    void tapRow(int row);
    void browseForFile();
    // Asks for confirmation, then deletes.
    void askDelete(const std::string& id);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildIntroduction();
    void closeRemoteBrowser();
    void redraw();

    KnowledgeHubModel m_model;
    RuntimeController& m_controller;
    KnowledgeListModel m_listModel;
    AppPageContainer* m_container = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_importButton = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_introduction = nullptr;
    QWidget* m_listPage = nullptr;
    QLabel* m_error = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_divider = nullptr;
    QPointer<KnowledgeDocumentInspector> m_inspector;
    std::optional<KnowledgeDocument> m_shownDocument;
    QPointer<QDialog> m_dialog;
    QPointer<KnowledgeImportSheet> m_sheet;
    QPointer<RemoteFileBrowserView> m_browser;
    FileChooser m_chooser;
    Confirmer m_confirmer;
};
