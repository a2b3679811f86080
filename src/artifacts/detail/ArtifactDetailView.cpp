#include "artifacts/detail/ArtifactDetailView.h"

#include "core/ArtifactFiles.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/FirstPaint.h"
#include "widgets/FolderReveal.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "widgets/WindowTitleWidth.h"
#include "artifacts/detail/ArtifactDetailContent.h"
#include "artifacts/detail/ArtifactImageView.h"
#include "artifacts/detail/ArtifactLoadingIndicator.h"
#include "artifacts/detail/BackgroundWork.h"
#include "artifacts/detail/DiffRendererView.h"
#include "artifacts/detail/LargeTextView.h"
#include "artifacts/web/ArtifactWebEngine.h"
#include "artifacts/web/MarkdownWebView.h"
#include "artifacts/web/SyntaxHighlightedCodeView.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kIconSize = 16;
constexpr int kPadding = 16;

QString defaultChoosePath(QWidget* parent, const QString& caption, const QString& suggestedName) {
    return QFileDialog::getSaveFileName(parent, caption, QDir::home().filePath(suggestedName));
}

// A text or diff this large is prepared (re-indented, cut into lines) off the
// main thread; the view fills in when it is done.
constexpr std::size_t kBackgroundTextBytes = 64 * 1024;

// Read-only, selectable monospaced text (the JSON re-indented); empty when
// there is no content. Only the lines on screen are ever laid out.
QWidget* textContent(std::shared_ptr<const Artifact> artifact, bool json) {
    auto* view = new LargeTextView();
    view->setObjectName(QStringLiteral("artifactText"));
    view->setFont(ThemeManager::font(TextStyle::body, QFont::Normal, true));
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Screen readers name the text by its file.
    const std::optional<std::string>& path = artifact->relativePath();
    view->setAccessibleName(path && !path->empty() ? QFileInfo(QString::fromStdString(*path)).fileName()
                                                   : QString::fromStdString(artifact->title()));
    if (!artifact->content()) {
        return view;
    }
    const bool large = artifact->content()->size() >= kBackgroundTextBytes;
    auto prepare = [artifact = std::move(artifact), json] {
        const std::string& text = *artifact->content();
        return LargeTextView::prepare(QString::fromStdString(json ? prettyPrintedJSON(text) : text));
    };
    if (!large) {
        view->setContent(prepare());
    } else {
        runInBackground(view, std::move(prepare),
                        [view](LargeTextView::Content content) { view->setContent(std::move(content)); });
    }
    return view;
}

// Code and Markdown in a web view. The first web view of the process starts
// the web engine, which holds this thread for a while that cannot be taken
// off it: the area shows the loading state first, the engine starts once that
// is on screen (unless it was started ahead), the view is made and its page
// loaded on the next turn, and it takes the area when its page has loaded.
QWidget* webContent(std::function<ArtifactWebView*()> make) {
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("artifactWebContent"));
    auto* stack = new QStackedLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* loading = new QWidget();
    loading->setObjectName(QStringLiteral("artifactWebLoading"));
    auto* rows = new QVBoxLayout(loading);
    rows->setSpacing(16);
    rows->addStretch(1);
    addArtifactLoadingRows(rows);
    rows->addStretch(1);
    stack->addWidget(loading);
    FirstPaint::after(*loading, [stack, make = std::move(make)]() mutable {
        startArtifactWebEngine(stack, [stack, make = std::move(make)] {
            ArtifactWebView* view = make();
            stack->addWidget(view);
            QObject::connect(view, &QWebEngineView::loadFinished, stack,
                             [stack, view] { stack->setCurrentWidget(view); });
        });
    });
    return holder;
}

// Writes `bytes` to the path the user chose; the reason when it cannot.
std::optional<QString> writeChosenFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString();
    }
    return std::nullopt;
}

// Copies the exported file byte for byte; it is never opened by another program.
std::optional<QString> copyChosenFile(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return QStringLiteral("Cannot read ") + from + QStringLiteral(": ") + source.errorString();
    }
    return writeChosenFile(to, source.readAll());
}
} // namespace

ArtifactDetailView::ArtifactDetailView(RuntimeController& controller, Artifact artifact,
                                       FullscreenBinding isFullscreen, ArtifactDetailCallbacks callbacks,
                                       bool isMaster, QWidget* parent)
    : ArtifactDetailView(controller, std::make_shared<const Artifact>(std::move(artifact)),
                         std::move(isFullscreen), std::move(callbacks), isMaster, parent) {}

ArtifactDetailView::ArtifactDetailView(RuntimeController& controller,
                                       std::shared_ptr<const Artifact> artifact,
                                       FullscreenBinding isFullscreen, ArtifactDetailCallbacks callbacks,
                                       bool isMaster, QWidget* parent)
    : QWidget(parent), m_isFullscreen(std::move(isFullscreen)), m_choosePath(defaultChoosePath) {
    setObjectName(QStringLiteral("artifactDetail"));
    m_model = new ArtifactDetailModel(controller, std::move(artifact), std::move(callbacks), isMaster, this);
    ThemeManager::setBackgroundRole(this, "surface");

    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("artifactDetailBar"));
    ThemeManager::setBackgroundRole(bar, "surface");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(4);
    m_done = new QPushButton(QStringLiteral("Done"));
    m_done->setObjectName(QStringLiteral("artifactDetailDone"));
    m_done->setAccessibleName(QStringLiteral("Close Artifact"));
    m_done->setFlat(true);
    // Return and Enter press it too, as in a dialog.
    m_done->setAutoDefault(true);
    m_done->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_done);
    m_title = new QLabel(QString::fromStdString(m_model->artifact().title()));
    m_title->setObjectName(QStringLiteral("artifactDetailTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ThemeManager::font(TextStyle::headline, QFont::DemiBold));
    ThemeManager::setTextRole(m_title, "primary");
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setToolTip(m_title->text());
    row->addWidget(m_title, 1);

    m_fullscreen = addAction(QStringLiteral("artifactFullscreen"), {}, {});
    m_copy = addAction(QStringLiteral("artifactCopy"), QStringLiteral("Copy Content"),
                       QStringLiteral("Copies the artifact text to your clipboard"));
    m_saveContent = addAction(QStringLiteral("artifactSaveContent"), QStringLiteral("Save Content As…"),
                              QStringLiteral("Saves the artifact text to a file"));
    m_saveContent->setIcon(
        IconTable::icon(QStringLiteral("square.and.arrow.up"), ThemeColors::textSecondary));
    m_export = addAction(QStringLiteral("artifactExport"), QStringLiteral("Export Artifact"),
                         QStringLiteral("Downloads the artifact file so it can be saved or shared"));
    m_saveExported =
        addAction(QStringLiteral("artifactSaveExported"), QStringLiteral("Save Exported File As…"),
                  QStringLiteral("Saves the downloaded file"));
    m_saveExported->setIcon(
        IconTable::icon(QStringLiteral("square.and.arrow.down.fill"), ThemeColors::textSecondary));
    m_reveal = addAction(QStringLiteral("artifactReveal"), QStringLiteral("Reveal in File Manager"),
                         QStringLiteral("Shows this file in the file manager"));
    m_reveal->setIcon(IconTable::icon(QStringLiteral("folder"), ThemeColors::textSecondary));
    m_delete = addAction(QStringLiteral("artifactDelete"), QStringLiteral("Delete Artifact"),
                         QStringLiteral("Removes this artifact's metadata from the gateway"));
    for (QToolButton* button :
         {m_fullscreen, m_copy, m_saveContent, m_export, m_saveExported, m_reveal, m_delete}) {
        row->addWidget(button);
    }

    auto* divider = new QWidget();
    divider->setFixedHeight(1);
    ThemeManager::setBackgroundRole(divider, "backgroundSecondary");

    m_content = buildContent();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(divider);
    layout->addWidget(m_content, 1);

    m_spinner = new QTimer(this);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, &ArtifactDetailView::spin);

    applyAppearance();
    connect(m_done, &QPushButton::clicked, m_model, &ArtifactDetailModel::close);
    connect(m_fullscreen, &QToolButton::clicked, this, [this] {
        if (m_isFullscreen.get && m_isFullscreen.set) {
            m_isFullscreen.set(!m_isFullscreen.get());
        }
        refresh();
    });
    connect(m_copy, &QToolButton::clicked, m_model, &ArtifactDetailModel::copyContent);
    connect(m_saveContent, &QToolButton::clicked, this, &ArtifactDetailView::saveContent);
    connect(m_export, &QToolButton::clicked, m_model, &ArtifactDetailModel::exportArtifact);
    connect(m_saveExported, &QToolButton::clicked, this, &ArtifactDetailView::saveExportedFile);
    connect(m_reveal, &QToolButton::clicked, this, &ArtifactDetailView::reveal);
    connect(m_delete, &QToolButton::clicked, this, &ArtifactDetailView::askToDelete);
    connect(m_model, &ArtifactDetailModel::changed, this, &ArtifactDetailView::refresh);
    refresh();
}

QToolButton* ArtifactDetailView::addAction(const QString& objectName, const QString& label,
                                           const QString& hint) {
    auto* button = new QToolButton();
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(label);
    button->setAccessibleDescription(hint);
    button->setToolTip(label);
    return button;
}

QWidget* ArtifactDetailView::buildContent() {
    const Artifact& artifact = m_model->artifact();
    const std::optional<std::string>& content = artifact.content();
    switch (artifact.type()) {
    case ArtifactType::code:
        return webContent([code = QString::fromStdString(content.value_or(std::string())),
                           language = QString::fromStdString(artifact.language().value_or("plaintext"))] {
            auto* view = new SyntaxHighlightedCodeView();
            view->update(code, language);
            return view;
        });
    case ArtifactType::markdown: {
        if (!content) {
            return new QWidget();
        }
        return webContent([markdown = QString::fromStdString(*content)] {
            auto* view = new MarkdownWebView();
            view->update(markdown);
            return view;
        });
    }
    case ArtifactType::image:
        return new ArtifactImageView(m_model->sharedArtifact(), m_model->isMaster());
    case ArtifactType::diff: {
        if (!content) {
            return new QWidget();
        }
        auto* holder = new QWidget();
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        if (content->size() < kBackgroundTextBytes) {
            layout->addWidget(new DiffRendererView(QString::fromStdString(*content)));
            return holder;
        }
        // A large diff is split into its lines off the main thread.
        auto* view = new DiffRendererView(DiffRendererView::Lines{});
        layout->addWidget(view);
        runInBackground(
            view,
            [artifact = m_model->sharedArtifact()] {
                return DiffRendererView::prepare(QString::fromStdString(*artifact->content()));
            },
            [view](DiffRendererView::Lines lines) { view->setLines(std::move(lines)); });
        return holder;
    }
    case ArtifactType::json:
        return textContent(m_model->sharedArtifact(), true);
    case ArtifactType::file:
    case ArtifactType::application:
    case ArtifactType::text:
    case ArtifactType::unknown:
        break;
    }
    return textContent(m_model->sharedArtifact(), false);
}

void ArtifactDetailView::changeEvent(QEvent* event) {
    // The appearance installs a new application palette on every change.
    if (event->type() == QEvent::PaletteChange && m_done) { // also sent while the view is being built
        applyAppearance();
    }
    QWidget::changeEvent(event);
}

void ArtifactDetailView::applyAppearance() {
    m_done->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                              .arg(ThemeColors::accent.current().name()));
}

void ArtifactDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh(); // the file to reveal may have come or gone
}

void ArtifactDetailView::refresh() {
    const ArtifactDetailModel& m = *m_model;
    const bool fullscreen = m_isFullscreen.get && m_isFullscreen.get();
    m_fullscreen->setIcon(IconTable::icon(fullscreen ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                                     : QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                          ThemeColors::textSecondary));
    m_fullscreen->setAccessibleName(fullscreen ? QStringLiteral("Exit Fullscreen")
                                               : QStringLiteral("Enter Fullscreen"));
    m_fullscreen->setAccessibleDescription(fullscreen
                                               ? QStringLiteral("Restores the artifact to a modal view")
                                               : QStringLiteral("Expands the artifact to fill the screen"));
    m_fullscreen->setToolTip(m_fullscreen->accessibleName());

    const bool hasContent = m.artifact().content().has_value();
    m_copy->setVisible(hasContent);
    m_copy->setIcon(
        IconTable::icon(m.showCopied() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                        m.showCopied() ? ThemeColors::success : ThemeColors::textSecondary));
    m_saveContent->setVisible(hasContent);

    m_export->setVisible(!m.exportedFilePath());
    m_export->setEnabled(!m.isExporting());
    m_saveExported->setVisible(m.exportedFilePath().has_value());
    m_reveal->setVisible(revealablePath(m.artifact().url(), m.isMaster()).has_value());
    m_delete->setEnabled(!m.isDeletingArtifact());

    if (m.isExporting() || m.isDeletingArtifact()) {
        if (!m_spinner->isActive()) {
            m_spinner->start();
        }
    } else {
        m_spinner->stop();
    }
    spin();

    if (m.exportError()) {
        showAlert(m_exportAlert, QStringLiteral("Export Failed"), *m.exportError(),
                  [this] { m_model->clearExportError(); });
    }
    if (m.deleteError()) {
        showAlert(m_deleteAlert, QStringLiteral("Delete Failed"), *m.deleteError(),
                  [this] { m_model->clearDeleteError(); });
    }
}

// A small turning arc in place of the icon of a running action.
void ArtifactDetailView::spin() {
    const ArtifactDetailModel& m = *m_model;
    QPixmap arc(kIconSize * 2, kIconSize * 2);
    arc.setDevicePixelRatio(2);
    arc.fill(Qt::transparent);
    {
        QPainter p(&arc);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ThemeColors::textSecondary.current(), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(2, 2, kIconSize - 4, kIconSize - 4), -m_spinAngle * 16, 270 * 16);
    }
    m_spinAngle = (m_spinAngle + 30) % 360;
    m_export->setIcon(m.isExporting() ? QIcon(arc)
                                      : IconTable::icon(QStringLiteral("square.and.arrow.down"),
                                                        ThemeColors::textSecondary));
    m_delete->setIcon(m.isDeletingArtifact() ? QIcon(arc)
                                             : IconTable::icon(QStringLiteral("trash"), ThemeColors::error));
}

void ArtifactDetailView::showAlert(QPointer<QMessageBox>& box, const QString& title, const QString& message,
                                   std::function<void()> onDismissed) {
    if (box) {
        box->setInformativeText(message);
        return;
    }
    // The title is repeated in the box: window managers may draw no title bar
    // on a window-modal dialog.
    box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
    box->setInformativeText(message);
    WindowTitleWidth::reserve(box);
    box->setObjectName(title);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [onDismissed = std::move(onDismissed)] {
        if (onDismissed) {
            onDismissed();
        }
    });
    box->open();
}

void ArtifactDetailView::askToDelete() {
    if (m_confirmation || m_model->isDeletingArtifact()) {
        return;
    }
    auto* box = new ConfirmationDialog(this, QStringLiteral("Delete this artifact?"),
                                       QStringLiteral("Delete this artifact?"));
    m_confirmation = box;
    m_confirmation->setInformativeText(
        QStringLiteral("This removes the artifact's metadata from the gateway. The underlying file on disk "
                       "is not deleted."));
    m_confirmation->setObjectName(QStringLiteral("deleteConfirmation"));
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* remove = box->confirmButton();
    remove->setObjectName(QStringLiteral("confirmDelete"));
    connect(remove, &QPushButton::clicked, m_model, &ArtifactDetailModel::deleteArtifact);
    m_confirmation->open();
}

void ArtifactDetailView::saveContent() {
    const Artifact& artifact = m_model->artifact();
    if (!artifact.content()) {
        return;
    }
    const QString path = m_choosePath(this, QStringLiteral("Save Content As…"),
                                      artifactfiles::sanitizedFileName(artifact.title(), artifact.id()));
    if (path.isEmpty()) {
        return;
    }
    runInBackground(
        this,
        [path, artifact = m_model->sharedArtifact()] {
            return writeChosenFile(path, QByteArray::fromStdString(*artifact->content()));
        },
        [this](std::optional<QString> failure) { showSaveFailure(failure); });
}

void ArtifactDetailView::saveExportedFile() {
    const std::optional<QString>& exported = m_model->exportedFilePath();
    if (!exported) {
        return;
    }
    const QString path =
        m_choosePath(this, QStringLiteral("Save Exported File As…"), QFileInfo(*exported).fileName());
    if (path.isEmpty()) {
        return;
    }
    runInBackground(
        this, [from = *exported, path] { return copyChosenFile(from, path); },
        [this](std::optional<QString> failure) { showSaveFailure(failure); });
}

void ArtifactDetailView::showSaveFailure(const std::optional<QString>& failure) {
    if (failure) {
        showAlert(m_saveAlert, QStringLiteral("Save Failed"), *failure, {});
    }
}

void ArtifactDetailView::reveal() {
    if (auto path = revealablePath(m_model->artifact().url(), m_model->isMaster())) {
        FolderReveal::revealFile(*path, [view = QPointer<ArtifactDetailView>(this)](const QString& file) {
            if (view) {
                FolderReveal::tellWhereFileIs(view, file);
            }
        });
    }
    refresh();
}

QMessageBox* ArtifactDetailView::deleteConfirmation() const {
    return m_confirmation;
}

QMessageBox* ArtifactDetailView::exportAlert() const {
    return m_exportAlert;
}

QMessageBox* ArtifactDetailView::deleteAlert() const {
    return m_deleteAlert;
}
