#include "artifacts/detail/RemoteArtifactDetailView.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "artifacts/detail/ArtifactDetailContent.h"
#include "artifacts/detail/ArtifactDetailView.h"
#include "artifacts/detail/ArtifactLoadingIndicator.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {
// A centred stack under a close control: the page keeps its full-screen flag
// for the next artifact, where no dim layer is left to click.
QWidget* statePage(const char* objectName, const std::function<void()>& onClose) {
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(objectName));
    ThemeManager::setBackgroundRole(page, "background");
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(16);
    auto* close = new QToolButton();
    close->setObjectName(QStringLiteral("artifactStateClose"));
    close->setIcon(IconTable::icon(QStringLiteral("xmark"), ThemeColors::textSecondary));
    close->setIconSize(QSize(16, 16));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setAccessibleName(QStringLiteral("Close Artifact"));
    close->setToolTip(close->accessibleName());
    QObject::connect(close, &QToolButton::clicked, page, [onClose] {
        if (onClose) {
            onClose();
        }
    });
    stack->addWidget(close, 0, Qt::AlignRight);
    stack->addStretch(1);
    return page;
}
} // namespace

RemoteArtifactDetailView::RemoteArtifactDetailView(RuntimeController& controller, Artifact listed,
                                                   FullscreenBinding isFullscreen,
                                                   ArtifactDetailCallbacks callbacks, bool isMaster,
                                                   QWidget* parent)
    : QWidget(parent), m_controller(controller), m_listed(std::move(listed)),
      m_isFullscreen(std::move(isFullscreen)), m_callbacks(std::move(callbacks)), m_isMaster(isMaster),
      m_now([] { return QDateTime::currentDateTimeUtc(); }) {
    setObjectName(QStringLiteral("remoteArtifactDetail"));
    ThemeManager::setBackgroundRole(this, "background");

    m_loadingPage = statePage("artifactLoadingPage", m_callbacks.onClose);
    auto* loading = static_cast<QVBoxLayout*>(m_loadingPage->layout());
    addArtifactLoadingRows(loading);
    loading->addStretch(1);

    m_errorPage = statePage("artifactErrorPage", m_callbacks.onClose);
    auto* failed = static_cast<QVBoxLayout*>(m_errorPage->layout());
    auto* symbol = new QLabel();
    const int size = QFontMetrics(ThemeManager::font(TextStyle::largeTitle)).height();
    symbol->setPixmap(IconTable::icon(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::error)
                          .pixmap(QSize(size, size)));
    symbol->setAlignment(Qt::AlignCenter);
    failed->addWidget(symbol);
    auto* heading = new QLabel(QStringLiteral("Failed to load artifact"));
    heading->setObjectName(QStringLiteral("artifactErrorHeading"));
    heading->setFont(ThemeManager::font(TextStyle::headline, QFont::DemiBold));
    ThemeManager::setTextRole(heading, "primary");
    heading->setAlignment(Qt::AlignCenter);
    failed->addWidget(heading);
    m_errorText = new QLabel();
    m_errorText->setObjectName(QStringLiteral("artifactErrorText"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setFont(ThemeManager::font(TextStyle::caption));
    ThemeManager::setTextRole(m_errorText, "secondary");
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setContentsMargins(16, 0, 16, 0);
    failed->addWidget(m_errorText);
    failed->addStretch(1);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_loadingPage);
    m_stack->addWidget(m_errorPage);
    showState();
}

void RemoteArtifactDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        load();
    }
}

void RemoteArtifactDetailView::load() {
    m_isLoading = true;
    m_error.reset();
    showState();
    // A view gone before the answer takes nothing of it.
    QPointer<RemoteArtifactDetailView> self(this);
    // The read belongs to this view: closed or left, it ends and frees its
    // connection.
    auto reading = [this] {
        const GatewayRequestOwner owned(this);
        return m_controller.getArtifact(m_listed.id());
    }();
    startDetached([](QPointer<RemoteArtifactDetailView> self,
                     QCoro::Task<GatewayArtifact> reading) -> QCoro::Task<void> {
        std::optional<GatewayArtifact> document;
        std::string failure;
        try {
            document = co_await std::move(reading);
        } catch (const std::exception& e) {
            failure = describeException(e);
        }
        if (!self) {
            co_return;
        }
        if (document) {
            // The document's content is moved into the record, never copied here.
            self->m_artifact = std::make_shared<const Artifact>(remoteArtifactRecord(
                std::move(*document), self->m_listed.type(), self->m_listed.title(), self->m_now()));
        } else {
            self->m_error = QString::fromStdString(failure);
        }
        self->m_isLoading = false;
        self->showState();
        emit self->loaded();
    }(self, std::move(reading)));
}

void RemoteArtifactDetailView::showState() {
    if (m_artifact) {
        if (!m_detail) {
            m_detail =
                new ArtifactDetailView(m_controller, m_artifact, m_isFullscreen, m_callbacks, m_isMaster);
            m_stack->addWidget(m_detail);
        }
        m_stack->setCurrentWidget(m_detail);
    } else if (m_isLoading) {
        m_stack->setCurrentWidget(m_loadingPage);
    } else if (m_error) {
        m_errorText->setText(*m_error);
        m_stack->setCurrentWidget(m_errorPage);
    }
}
