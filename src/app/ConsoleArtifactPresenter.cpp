#include "app/ConsoleArtifactPresenter.h"

#include "artifacts/ArtifactCatalog.h"
#include "artifacts/ArtifactDetailPlugin.h"
#include "console/GatewayConsoleView.h"
#include "gateway/SessionDocuments.h"
#include "runtime/RuntimeController.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace ConsoleArtifactPresenter {

bool canShow(ArtifactType kind) {
    switch (kind) {
    case ArtifactType::code:
    case ArtifactType::text:
    case ArtifactType::markdown:
    case ArtifactType::image:
    case ArtifactType::diff:
    case ArtifactType::json:
        return true;
    case ArtifactType::file:
    case ArtifactType::application:
    case ArtifactType::unknown:
        return false;
    }
    return false;
}

bool show(QWidget* from, const GatewayArtifact& artifact) {
    const ArtifactType kind = inferArtifactType(artifact);
    if (!canShow(kind)) {
        return false;
    }
    const Artifact listed =
        remoteArtifactRecord(artifact, kind, artifact.id, QDateTime::currentDateTimeUtc());
    auto* dialog = new QDialog(from ? from->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("consoleArtifactDetail"));
    dialog->setWindowTitle(QString::fromStdString(listed.title()));
    dialog->resize(900, 700);
    QPointer<QDialog> window(dialog);
    const auto close = [window] {
        if (window) {
            window->close();
        }
    };
    // The detail and its web views come with the plugin the Artifacts page uses.
    ArtifactDetailRequest request;
    request.artifactId = listed.id();
    request.title = QString::fromStdString(listed.title());
    request.artifact = listed;
    request.isFullscreen = [window] { return window && window->isFullScreen(); };
    request.setFullscreen = [window](bool on) {
        if (window) {
            on ? window->showFullScreen() : window->showNormal();
        }
    };
    request.onClose = close;
    request.onDelete = close;
    QWidget* detail = createPluginArtifactDetail(request);
    detail->setParent(dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detail);
    // Escape closes the window wherever the focus is in it. The dialog's own
    // key handling would not do: a view of the content that takes the keys it
    // gets (a web page, the code and Markdown views) never lets Escape reach
    // it. A control that wants Escape for itself still gets it by accepting
    // the shortcut override.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, dialog, close);
    dialog->show();
    return true;
}

void install() {
    GatewayConsoleView::setArtifactPresenter(&show);
    GatewayConsoleView::setArtifactPreparer(&prepareArtifactDetailAhead);
}

} // namespace ConsoleArtifactPresenter
