#include "app/widgets/FolderReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace FolderReveal {

namespace {
Opener& currentOpener() {
    static Opener opener;
    return opener;
}
} // namespace

Opener setOpener(Opener opener) {
    Opener previous = std::move(currentOpener());
    currentOpener() = std::move(opener);
    return previous;
}

bool revealFolder(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath(); // empty when nothing is there
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir()) {
        return false;
    }
    if (const Opener& opener = currentOpener()) {
        opener(canonical);
    } else {
        openInFileManager(canonical);
    }
    return true;
}

void openInFileManager(const QString& directory) {
    const QUrl url = QUrl::fromLocalFile(directory);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(url);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    call << QStringList{url.toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [url](QDBusPendingCallWatcher* w) {
        // No file manager on the bus: the desktop's handler of directories.
        if (QDBusPendingReply<> reply = *w; reply.isError()) {
            QDesktopServices::openUrl(url);
        }
        w->deleteLater();
    });
}

} // namespace FolderReveal
