#include "widgets/FolderReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace FolderReveal {

namespace {
Opener& currentOpener() {
    static Opener opener;
    return opener;
}

ItemOpener& currentItemOpener() {
    static ItemOpener opener;
    return opener;
}

// Calls the freedesktop file manager's `method` for `url`; where none answers,
// `fallback` (a folder's URL) goes to the desktop's handler of directories
// and `unanswered` is called.
void callFileManager(const QString& method, const QUrl& url, const QUrl& fallback,
                     std::function<void()> unanswered = {}) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(fallback);
        if (unanswered) {
            unanswered();
        }
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{url.toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback, unanswered](QDBusPendingCallWatcher* w) {
                         if (QDBusPendingReply<> reply = *w; reply.isError()) {
                             QDesktopServices::openUrl(fallback);
                             if (unanswered) {
                                 unanswered();
                             }
                         }
                         w->deleteLater();
                     });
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
    callFileManager(QStringLiteral("ShowFolders"), url, url);
}

ItemOpener setItemOpener(ItemOpener opener) {
    ItemOpener previous = std::move(currentItemOpener());
    currentItemOpener() = std::move(opener);
    return previous;
}

bool revealFile(const QString& path, Unanswered unanswered) {
    if (path.isEmpty()) {
        return false;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile()) {
        return false;
    }
    if (const ItemOpener& opener = currentItemOpener()) {
        opener(canonical);
    } else {
        showItemInFileManager(canonical, std::move(unanswered));
    }
    return true;
}

void showItemInFileManager(const QString& file, Unanswered unanswered) {
    // Never the file's own URL to the desktop's handler: that would open it.
    std::function<void()> tell;
    if (unanswered) {
        tell = [file, unanswered = std::move(unanswered)] { unanswered(file); };
    }
    callFileManager(QStringLiteral("ShowItems"), QUrl::fromLocalFile(file),
                    QUrl::fromLocalFile(QFileInfo(file).absolutePath()), std::move(tell));
}

void tellWhereFileIs(QWidget* parent, const QString& file) {
    // Not modal and not waited for: the answer may come after its page is gone.
    // The title claims no save: the file may have been there all along.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("File Location"),
                                QStringLiteral("No file manager answered. The file is here:\n\n") + file,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("fileLocationBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The path is the gateway's file name: plain text, and selectable to copy.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->open();
}

} // namespace FolderReveal
