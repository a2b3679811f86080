#pragma once

// The add-workspace form: name, description, root path with "Browse" and its
// check, the search depth, and "Register". On a Master "Browse" is the
// desktop's folder chooser and the path is checked on this machine; on a
// Client it is the remote browser over the gateway's folders. The form never
// closes itself; its owner does, after onAdded or onDismiss.

#include "workspaces/ui/AddWorkspaceModel.h"
#include "workspaces/ui/RemoteFileBrowserView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class AddWorkspaceView : public QWidget {
    Q_OBJECT
public:
    // Answers the chosen folder, or nothing when the user cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;

    AddWorkspaceView(RuntimeController& controller, Preferences& preferences,
                     std::function<void(const WorkspaceDTO&)> onAdded, std::function<void()> onDismiss,
                     QWidget* parent = nullptr);

    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

    AddWorkspaceModel& model() { return m_model; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* descriptionField() const { return m_description; }
    QLineEdit* rootPathField() const { return m_rootPath; }
    QPushButton* browseButton() const { return m_browse; }
    QSpinBox* depthBox() const { return m_depth; }
    QWidget* pathCheck() const { return m_pathCheck; }
    QLabel* pathCheckText() const { return m_pathCheckText; }
    QWidget* errorBanner() const { return m_banner; }
    QLabel* errorText() const { return m_bannerText; }
    QPushButton* registerButton() const { return m_register; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The remote browser while it is open on a Client.
    RemoteFileBrowserView* remoteBrowser() const { return m_browser; }

    // "Browse": the folder chooser on a Master, the remote browser on a Client.
    void browse();

private:
    void redraw();
    void closeRemoteBrowser();

    AddWorkspaceModel m_model;
    RuntimeController& m_controller;
    FolderChooser m_chooser;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_rootPath = nullptr;
    QPushButton* m_browse = nullptr;
    QSpinBox* m_depth = nullptr;
    QWidget* m_pathCheck = nullptr;
    QLabel* m_pathCheckIcon = nullptr;
    QLabel* m_pathCheckText = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_register = nullptr;
    QPushButton* m_cancel = nullptr;
    QPointer<RemoteFileBrowserView> m_browser;
};
