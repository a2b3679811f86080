#pragma once

// The remote folder browser's state and operations, without widgets: one
// folder of the gateway's machine at a time, listed through the runtime
// controller, and the choice handed to the owner through callbacks. It never
// looks at the local file system and never expands "~".

#include "workspaces/WorkspaceModels.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RuntimeController;

enum class RemoteFileBrowserMode { folder, file };

enum class RemoteBrowserBody { loading, error, listing };

class RemoteFileBrowserModel : public QObject {
    Q_OBJECT
public:
    RemoteFileBrowserModel(RuntimeController& controller, RemoteFileBrowserMode mode,
                           std::function<void(const QString&)> onSelectPath, std::function<void()> onCancel,
                           QObject* parent = nullptr);
    ~RemoteFileBrowserModel() override;

    static QString homePath() { return QStringLiteral("~"); }
    QString title() const;
    QString emptyText() const;

    RemoteFileBrowserMode mode() const { return m_mode; }
    const QString& currentPath() const { return m_currentPath; }
    const std::vector<FileBrowserItemDTO>& items() const { return m_items; }
    const std::optional<QString>& parentPath() const { return m_parentPath; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    RemoteBrowserBody body() const;

    // Loads are neither cancelled nor queued: each answer is applied when it
    // arrives, and the first to finish ends the loading state.
    QCoro::Task<void> loadDirectory(QString path);
    void load(const QString& path);
    // The triggers: coming on screen and the home button load "~", the up
    // row the parent, "Retry" the folder that loaded last.
    void home() { load(homePath()); }
    void up();
    void retry() { load(m_currentPath); }
    // A row: a folder is browsed into in either mode; a file is chosen in
    // file mode and ignored in folder mode.
    void activate(const FileBrowserItemDTO& item);
    void selectCurrentFolder();
    void cancel();

signals:
    void changed();

private:
    RuntimeController& m_controller;
    RemoteFileBrowserMode m_mode;
    std::function<void(const QString&)> m_onSelectPath;
    std::function<void()> m_onCancel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_currentPath = homePath();
    std::vector<FileBrowserItemDTO> m_items;
    std::optional<QString> m_parentPath;
    bool m_isLoading = true;
    std::optional<QString> m_errorText;
};
