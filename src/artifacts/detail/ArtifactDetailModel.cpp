#include "artifacts/detail/ArtifactDetailModel.h"

#include "core/AppError.h"
#include "core/ArtifactFiles.h"
#include "core/DetachedTask.h"
#include "runtime/RuntimeController.h"
#include "artifacts/detail/BackgroundWork.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace {
QCoro::Task<void> runExport(RuntimeController& controller, std::string id, QString fileName,
                            QPointer<ArtifactDetailModel> model,
                            std::function<void(std::optional<QString>, std::optional<QString>)> done) {
    std::optional<QString> path;
    std::optional<QString> failure;
    try {
        const QByteArray bytes = co_await controller.exportArtifact(id);
        // The file is written off the main thread; the outcome comes back here.
        QFuture<std::pair<QString, QString>> writing =
            backgroundFuture([bytes, fileName]() -> std::pair<QString, QString> {
                try {
                    return {artifactfiles::writeToFreshFolder(bytes, fileName), {}};
                } catch (const std::exception& e) {
                    return {{}, QString::fromStdString(describeException(e))};
                }
            });
        const std::pair<QString, QString> written = co_await takeWhenDone(writing);
        if (written.first.isEmpty()) {
            failure = written.second;
        } else {
            path = written.first;
        }
    } catch (const std::exception& e) {
        failure = QString::fromStdString(describeException(e));
    }
    // A detail closed meanwhile shows nothing of the outcome.
    if (model) {
        done(path, failure);
    }
}

QCoro::Task<void> runDelete(RuntimeController& controller, std::string id, ArtifactDetailCallbacks callbacks,
                            QPointer<ArtifactDetailModel> model,
                            std::function<void(std::optional<QString>)> done) {
    std::optional<QString> failure;
    try {
        // The file on disk stays: no "delete_file" in the request.
        co_await controller.deleteArtifact(id, false);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(describeException(e));
    }
    if (model) {
        done(failure);
    }
    if (!failure) {
        // Bound to this artifact by the page: called late, they touch only it.
        if (callbacks.onDelete) {
            callbacks.onDelete();
        }
        if (callbacks.onClose) {
            callbacks.onClose();
        }
    }
}
} // namespace

ArtifactDetailModel::ArtifactDetailModel(RuntimeController& controller, Artifact artifact,
                                         ArtifactDetailCallbacks callbacks, bool isMaster, QObject* parent)
    : ArtifactDetailModel(controller, std::make_shared<const Artifact>(std::move(artifact)),
                          std::move(callbacks), isMaster, parent) {}

ArtifactDetailModel::ArtifactDetailModel(RuntimeController& controller,
                                         std::shared_ptr<const Artifact> artifact,
                                         ArtifactDetailCallbacks callbacks, bool isMaster, QObject* parent)
    : QObject(parent), m_controller(controller), m_artifact(std::move(artifact)),
      m_callbacks(std::move(callbacks)), m_isMaster(isMaster),
      m_schedule([this](std::chrono::milliseconds delay, std::function<void()> work) {
          QTimer::singleShot(delay, this, std::move(work));
      }) {}

void ArtifactDetailModel::copyContent() {
    if (!m_artifact->content()) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(*m_artifact->content()));
    m_showCopied = true;
    emit changed();
    QPointer<ArtifactDetailModel> self(this);
    m_schedule(kCopiedFor, [self] {
        if (self) {
            self->m_showCopied = false;
            emit self->changed();
        }
    });
}

void ArtifactDetailModel::exportArtifact() {
    if (m_isExporting || m_exportedFilePath) {
        return;
    }
    m_isExporting = true;
    emit changed();
    // The title is gateway text: only a plain name inside the export folder.
    const QString fileName = artifactfiles::sanitizedFileName(m_artifact->title(), m_artifact->id());
    startDetached(runExport(m_controller, m_artifact->id(), fileName, this,
                            [this](std::optional<QString> path, std::optional<QString> failure) {
                                if (path) {
                                    m_exportedFilePath = std::move(path);
                                } else {
                                    m_exportError = std::move(failure);
                                }
                                m_isExporting = false;
                                emit changed();
                            }));
}

void ArtifactDetailModel::deleteArtifact() {
    if (m_isDeleting) {
        return;
    }
    m_isDeleting = true;
    m_deleteError.reset();
    emit changed();
    startDetached(
        runDelete(m_controller, m_artifact->id(), m_callbacks, this, [this](std::optional<QString> failure) {
            m_deleteError = std::move(failure);
            m_isDeleting = false;
            emit changed();
        }));
}

void ArtifactDetailModel::clearExportError() {
    m_exportError.reset();
    emit changed();
}

void ArtifactDetailModel::clearDeleteError() {
    m_deleteError.reset();
    emit changed();
}

void ArtifactDetailModel::close() {
    if (m_callbacks.onClose) {
        m_callbacks.onClose();
    }
}
