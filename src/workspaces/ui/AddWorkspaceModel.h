#pragma once

// The add-workspace form's state and operations, without widgets: the fields,
// the path check per node role, the chosen folder filling the name, and the
// registration through the runtime controller. The owner gets the created
// workspace or the cancel through callbacks and closes the form itself.

#include "workspaces/WorkspaceModels.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Preferences;
class RuntimeController;

class AddWorkspaceModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinDepth = 1;
    static constexpr int kMaxDepth = 50;
    static constexpr int kDefaultDepth = 10;

    AddWorkspaceModel(RuntimeController& controller, Preferences& preferences,
                      std::function<void(const WorkspaceDTO&)> onAdded, std::function<void()> onDismiss,
                      QObject* parent = nullptr);
    ~AddWorkspaceModel() override;

    // Spaces and tabs are blanks; a line break is content.
    static QString trimmedBlanks(const QString& text);
    // True for anything at exactly `path` on this machine, a file included; no "~" expansion.
    static bool existsOnThisMachine(const QString& path);

    const QString& name() const { return m_name; }
    const QString& rootPath() const { return m_rootPath; }
    const QString& descriptionText() const { return m_descriptionText; }
    int maxDepth() const { return m_maxDepth; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString>& saveError() const { return m_saveError; }
    bool pathExists() const { return m_pathExists; }
    bool isMaster() const;

    bool canRegister() const;
    bool isRegisterEnabled() const { return canRegister() && !m_isSaving; }
    // The line under the path, only while the path is not empty.
    bool showsPathCheck() const { return !m_rootPath.isEmpty(); }
    QString pathCheckText() const;

    void setName(const QString& text);
    void setRootPath(const QString& text);
    void setDescriptionText(const QString& text);
    void setMaxDepth(int depth);

    // A Master's folder chooser.
    void folderChosen(const QString& path);
    void folderChoiceFailed(const QString& description);
    // The remote browser's choice on a Client.
    void remotePathChosen(const QString& path);

    QCoro::Task<void> registerWorkspace();
    void startRegistration();
    void cancel();

signals:
    void changed();

private:
    void adoptPath(const QString& path);

    RuntimeController& m_controller;
    Preferences& m_preferences;
    std::function<void(const WorkspaceDTO&)> m_onAdded;
    std::function<void()> m_onDismiss;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_name;
    QString m_rootPath;
    QString m_descriptionText;
    int m_maxDepth = kDefaultDepth;
    bool m_isSaving = false;
    std::optional<QString> m_saveError;
    bool m_pathExists = false;
};
