#include "workspaces/ui/RemoteFileBrowserModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <exception>

RemoteFileBrowserModel::RemoteFileBrowserModel(RuntimeController& controller, RemoteFileBrowserMode mode,
                                               std::function<void(const QString&)> onSelectPath,
                                               std::function<void()> onCancel, QObject* parent)
    : QObject(parent), m_controller(controller), m_mode(mode), m_onSelectPath(std::move(onSelectPath)),
      m_onCancel(std::move(onCancel)) {}

RemoteFileBrowserModel::~RemoteFileBrowserModel() {
    *m_alive = false;
}

QString RemoteFileBrowserModel::title() const {
    return m_mode == RemoteFileBrowserMode::folder ? QStringLiteral("Browse Gateway")
                                                   : QStringLiteral("Choose a File");
}

QString RemoteFileBrowserModel::emptyText() const {
    return m_mode == RemoteFileBrowserMode::folder
               ? QStringLiteral(
                     "No subfolders here \u2014 use \"Select Current Folder\" below to choose this "
                     "directory.")
               : QStringLiteral("No files here.");
}

RemoteBrowserBody RemoteFileBrowserModel::body() const {
    if (m_isLoading) {
        return RemoteBrowserBody::loading;
    }
    return m_errorText ? RemoteBrowserBody::error : RemoteBrowserBody::listing;
}

void RemoteFileBrowserModel::load(const QString& path) {
    startDetached(loadDirectory(path));
}

QCoro::Task<void> RemoteFileBrowserModel::loadDirectory(QString path) {
    auto alive = m_alive;
    m_isLoading = true;
    m_errorText.reset();
    emit changed();
    std::optional<FileBrowserResponseDTO> answer;
    std::exception_ptr failure;
    try {
        // The browser's own: closed before the answer, the listing ends.
        auto listing = [this, &path] {
            const GatewayRequestOwner owned(this);
            return m_controller.browseDirectory(path.toStdString(), m_mode == RemoteFileBrowserMode::file);
        }();
        answer = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (failure) {
        // The last listing stays, so "Retry" and "Select Current Folder" use
        // the folder that loaded, not the one that failed.
        m_errorText = describeErrorText(failure);
    } else {
        m_currentPath = QString::fromStdString(answer->currentPath);
        m_parentPath.reset();
        if (answer->parentPath) {
            m_parentPath = QString::fromStdString(*answer->parentPath);
        }
        m_items = std::move(answer->items);
    }
    m_isLoading = false;
    emit changed();
}

void RemoteFileBrowserModel::up() {
    if (m_parentPath) {
        load(*m_parentPath);
    }
}

void RemoteFileBrowserModel::activate(const FileBrowserItemDTO& item) {
    if (item.isDir) {
        load(QString::fromStdString(item.path));
    } else if (m_mode == RemoteFileBrowserMode::file && m_onSelectPath) {
        m_onSelectPath(QString::fromStdString(item.path));
    }
}

void RemoteFileBrowserModel::selectCurrentFolder() {
    if (m_mode == RemoteFileBrowserMode::folder && m_onSelectPath) {
        m_onSelectPath(m_currentPath);
    }
}

void RemoteFileBrowserModel::cancel() {
    if (m_onCancel) {
        m_onCancel();
    }
}
