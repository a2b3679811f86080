/*
 * Builds the console's widgets around a view model it owns and keeps them in step with it. Clicks
 * go to the view model, and its change signals lead back to refresh and rebuild methods that read
 * the current state again. The stream is connected on the first show and disconnected on an
 * accepted close or on destruction. Opening an artifact runs as a detached coroutine that may
 * resume after the console has gone, so it checks for that before touching any widget.
 */
#include "console/GatewayConsoleView.h"

#include "console/ApprovalCardView.h"
#include "console/ChatBubbleDelegate.h"
#include "console/ConsoleColors.h"
#include "console/ConsoleComposer.h"
#include "console/ConsoleMessageListModel.h"
#include "console/ConsoleMessageListView.h"
#include "console/ConsoleStatusIndicator.h"
#include "console/GatewayConsoleViewModel.h"
#include "console/InspectorPanelView.h"
#include "console/InteractivePromptCardView.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "gateway/SessionDocuments.h"
#include "widgets/FolderReveal.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QFrame* divider(QWidget* parent, QFrame::Shape shape) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QToolButton* headerButton(const QString& glyph, const QString& name, const QString& hint, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(glyph);
    b->setAutoRaise(true);
    b->setAccessibleName(name);
    b->setAccessibleDescription(hint);
    QFont f = b->font();
    f.setPointSize(16);
    b->setFont(f);
    return b;
}

// Readies the artifact detail ahead; set by the layer that links it.
std::function<void()>& artifactPreparer() {
    // Returned by reference, so the static setter and every console share this one function. It
    // stays empty until set, and callers have to test it before the call.
    static std::function<void()> prepare;
    return prepare;
}
} // namespace

GatewayConsoleView::GatewayConsoleView(const std::string& sessionId, ConsoleEventCache& cache,
                                       ConsoleGatewayApi& api, QWidget* parent)
    : QWidget(parent), m_viewModel(std::make_unique<GatewayConsoleViewModel>(sessionId, cache, api)) {
    auto* body = new QHBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* main = new QVBoxLayout();
    main->setSpacing(0);
    body->addLayout(main, 1);

    // Header.
    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 8, 12, 8);
    m_statusIndicator = new ConsoleStatusIndicator(this);
    m_status = new QLabel(this);
    QFont bold = m_status->font();
    bold.setBold(true);
    m_status->setFont(bold);
    header->addWidget(m_statusIndicator);
    header->addWidget(m_status);
    // The state alone: why the stream went down goes to the log, where the
    // socket's own error text belongs.
    header->addStretch(1);
    m_stop = headerButton(QStringLiteral("\u25A0"), QStringLiteral("Interrupt Session"),
                          QStringLiteral("Stops the agent from continuing its current task"), this);
    m_resume = headerButton(QStringLiteral("\u25B6"), QStringLiteral("Resume Session"),
                            QStringLiteral("Resumes the session if paused"), this);
    m_inspectorToggle =
        headerButton(QStringLiteral("\u25A5"), QStringLiteral("Hide Inspector"), QString(), this);
    header->addWidget(m_stop);
    header->addWidget(m_resume);
    header->addWidget(m_inspectorToggle);
    main->addLayout(header);

    // A failed command, shown until dismissed or until a command succeeds.
    m_errorBanner = new QWidget(this);
    auto* banner = new QHBoxLayout(m_errorBanner);
    banner->setContentsMargins(12, 6, 12, 6);
    m_errorText = new QLabel(m_errorBanner);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    auto* dismiss = new QToolButton(m_errorBanner);
    dismiss->setText(QStringLiteral("\u2715"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss Error"));
    banner->addWidget(m_errorText, 1);
    banner->addWidget(dismiss);
    main->addWidget(m_errorBanner);
    main->addWidget(divider(this, QFrame::HLine));

    // Messages, or the empty state before the first one.
    m_model = new ConsoleMessageListModel(*m_viewModel, this);
    m_list = new ConsoleMessageListView(*m_model, this);
    m_listStack = new QStackedWidget(this);
    m_emptyState = new QLabel(this);
    m_emptyState->setAlignment(Qt::AlignCenter);
    m_emptyState->setMinimumHeight(200);
    // The order of these two calls fixes the page numbers that refreshEmptyState() uses: 0 is the
    // empty state, 1 is the list.
    m_listStack->addWidget(m_emptyState);
    m_listStack->addWidget(m_list);
    main->addWidget(m_listStack, 1);
    main->addWidget(divider(this, QFrame::HLine));
    m_composer = new ConsoleComposer(*m_viewModel, this);
    main->addWidget(m_composer);

    m_inspectorDivider = divider(this, QFrame::VLine);
    m_inspector = new InspectorPanelView(*m_viewModel, this);
    body->addWidget(m_inspectorDivider);
    body->addWidget(m_inspector);

    GatewayConsoleViewModel* vm = m_viewModel.get();
    connect(m_stop, &QToolButton::clicked, vm, &GatewayConsoleViewModel::interruptStreaming);
    connect(m_resume, &QToolButton::clicked, vm, &GatewayConsoleViewModel::requestResume);
    connect(m_inspectorToggle, &QToolButton::clicked, this, [this] {
        // isVisibleTo() asks whether the panel would show if the console did. isVisible() would
        // answer false for every panel of a hidden console, and the toggle would then go the wrong
        // way.
        const bool show = !m_inspector->isVisibleTo(this);
        m_inspector->setVisible(show);
        m_inspectorDivider->setVisible(show);
        refreshHeader();
    });
    connect(m_inspector, &InspectorPanelView::openArtifactRequested, this,
            [this](const QString& id, const QString& local) { startDetached(openArtifact(id, local)); });
    connect(m_list->bubbleDelegate(), &ChatBubbleDelegate::artifactOpenRequested, this,
            [this](const QString& id, const QString& local) { startDetached(openArtifact(id, local)); });
    connect(dismiss, &QToolButton::clicked, vm, &GatewayConsoleViewModel::dismissError);
    connect(vm, &GatewayConsoleViewModel::artifactsChanged, this, [vm] {
        // This runs at every change that leaves artifacts in the list, so the preparer can be
        // called many times and has to bear that.
        if (!vm->artifacts().empty() && artifactPreparer()) {
            artifactPreparer()();
        }
    });
    connect(vm, &GatewayConsoleViewModel::connectionChanged, this, &GatewayConsoleView::refreshHeader);
    // One signal covers both the stop button's state in the header and the submitting and
    // confirmed states of the cards.
    connect(vm, &GatewayConsoleViewModel::activityChanged, this, [this] {
        refreshHeader();
        refreshCards();
    });
    connect(vm, &GatewayConsoleViewModel::errorMessageChanged, this, &GatewayConsoleView::refreshError);
    connect(vm, &GatewayConsoleViewModel::approvalChanged, this, [this] {
        rebuildApprovalCard();
        m_list->noteChange();
    });
    connect(vm, &GatewayConsoleViewModel::promptChanged, this, [this] {
        rebuildPromptCard();
        m_list->noteChange();
    });
    // The first event switches from the empty page to the list. The end of the replay matters even
    // without events, because the blank page then gets its text.
    connect(vm, &GatewayConsoleViewModel::eventAppended, this, &GatewayConsoleView::refreshEmptyState);
    connect(vm, &GatewayConsoleViewModel::replayFinished, this, &GatewayConsoleView::refreshEmptyState);

    // Signals report later changes only, so the present state is read once here. The theme comes
    // after all parts exist, because applyTheme() returns early without an inspector; it also
    // fills the header for the first time.
    applyTheme();
    refreshError();
    rebuildApprovalCard();
    rebuildPromptCard();
    refreshEmptyState();
}

GatewayConsoleView::~GatewayConsoleView() {
    // The members and child widgets go after this body has run, and an artifact download ending in
    // that time can resume openArtifact(). The flag has to be up before then.
    m_closing = true;
    // Runs also after a close that has already disconnected, and for a console that was never
    // shown, so disconnectStream() has to accept a call without a live stream.
    m_viewModel->disconnectStream();
}

bool GatewayConsoleView::isInspectorVisible() const {
    return m_inspector->isVisibleTo(this);
}

void GatewayConsoleView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again after a minimise or a hide: the stream never stopped.
    if (!m_following) {
        m_following = true;
        m_viewModel->connectStream();
    }
}

void GatewayConsoleView::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A refused close leaves the window open, so its stream goes on. After an accepted one the
    // cleared flag lets a later show connect again.
    if (event->isAccepted() && m_following) {
        m_following = false;
        m_viewModel->disconnectStream();
    }
}

void GatewayConsoleView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A light/dark switch installs a new palette and style sheet.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyTheme();
    }
}

void GatewayConsoleView::applyTheme() {
    const int scheme = static_cast<int>(ThemeColors::activeScheme());
    // Palette and style events can come several times for one switch; those that leave the scheme
    // as it was end here. The initial -1 lets the first call through.
    if (!m_inspector || scheme == m_themedScheme) { // not before every part is built
        return;
    }
    // Stored before any style sheet is set, so a change event raised by the work below finds the
    // scheme already current and returns.
    m_themedScheme = scheme;
    m_status->setStyleSheet(
        QStringLiteral("color: %1;").arg(ConsoleColors::textSecondary().current().name()));
    m_errorText->setStyleSheet(QStringLiteral("color: %1;").arg(ConsoleColors::error().current().name()));
    refreshHeader();
    m_composer->applyTheme();
    m_list->applyTheme();
    m_inspector->applyTheme();
    if (m_promptCard) {
        m_promptCard->applyTheme();
    }
    // The approval card holds no state of its own: built again in the new colours.
    if (m_approvalCard) {
        rebuildApprovalCard();
    }
}

void GatewayConsoleView::refreshHeader() {
    const auto& vm = *m_viewModel;
    // Reconnecting is tested first and so wins over the connected flag. Each branch sets the text,
    // the accessible name and the indicator together, which keeps the three from disagreeing.
    if (vm.isReconnecting()) {
        m_status->setText(QStringLiteral("Reconnecting…"));
        m_status->setAccessibleName(QStringLiteral("Status: Reconnecting"));
        m_statusIndicator->showSpinner(ConsoleColors::textSecondary().current());
    } else if (vm.isConnected()) {
        m_status->setText(QStringLiteral("Connected"));
        m_status->setAccessibleName(QStringLiteral("Status: Connected"));
        m_statusIndicator->showDot(ConsoleColors::success().current());
    } else {
        m_status->setText(QStringLiteral("Disconnected"));
        m_status->setAccessibleName(QStringLiteral("Status: Disconnected"));
        m_statusIndicator->showDot(ConsoleColors::error().current());
    }
    m_stop->setEnabled(vm.isStreaming());
    // The colour is set by hand for both states, as a style sheet colour would otherwise look the
    // same on a disabled button. The faded one needs HexArgb, because the plain name() drops the
    // alpha.
    m_stop->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(vm.isStreaming()
                     ? ConsoleColors::error().current().name()
                     : ConsoleColors::withAlpha(ConsoleColors::textSecondary(), 0.4).name(QColor::HexArgb)));
    m_resume->setStyleSheet(QStringLiteral("color: %1;").arg(ConsoleColors::success().current().name()));
    // Asked of the widget itself rather than kept in a flag, so the label and colour follow the
    // panel's actual state after each toggle.
    const bool inspector = isInspectorVisible();
    m_inspectorToggle->setAccessibleName(inspector ? QStringLiteral("Hide Inspector")
                                                   : QStringLiteral("Show Inspector"));
    m_inspectorToggle->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg((inspector ? ConsoleColors::accent() : ConsoleColors::textSecondary()).current().name()));
}

void GatewayConsoleView::refreshError() {
    const auto& error = m_viewModel->errorMessage();
    m_errorBanner->setVisible(error.has_value());
    // With no error the label is emptied as well as hidden, so no old text remains in it.
    m_errorText->setText(error.value_or(QString()));
}

void GatewayConsoleView::rebuildApprovalCard() {
    delete m_approvalCard;
    // Cleared at once, because without a pending request no new card is made and refreshCards()
    // and refreshEmptyState() below test this pointer.
    m_approvalCard = nullptr;
    if (const auto& approval = m_viewModel->approvalRequest()) {
        GatewayConsoleViewModel* vm = m_viewModel.get();
        m_approvalCard = new ApprovalCardView(*approval, [vm](const QString& action) {
            const std::string word = action.toStdString();
            // Only "reject" carries a reason; any other action word is sent with an empty one.
            vm->submitApproval(word, word == "reject" ? "Denied by user" : "");
        });
        m_list->insertFooterWidget(0, m_approvalCard); // before a question card
    }
    // A new card knows nothing of a submission under way. Reading the flags again restores them,
    // for instance when a theme switch rebuilds the card between the click and the answer.
    refreshCards();
    refreshEmptyState();
}

void GatewayConsoleView::rebuildPromptCard() {
    delete m_promptCard;
    m_promptCard = nullptr;
    const auto& prompt = m_viewModel->interactivePromptRequest();
    // A request whose question list is absent or empty gets no card, as there would be nothing to
    // answer.
    if (prompt && prompt->questions && !prompt->questions->empty()) {
        GatewayConsoleViewModel* vm = m_viewModel.get();
        m_promptCard = new InteractivePromptCardView(
            *prompt->questions, [vm](const auto& responses) { vm->submitPromptAnswer(responses, false); },
            [vm] { vm->submitPromptAnswer({}, true); });
        m_list->insertFooterWidget(-1, m_promptCard);
    }
    refreshCards();
    refreshEmptyState();
}

void GatewayConsoleView::refreshCards() {
    if (m_approvalCard) {
        m_approvalCard->setSubmitting(m_viewModel->isSubmittingApproval());
        m_approvalCard->setConfirmed(m_viewModel->isApprovalConfirmed());
    }
    if (m_promptCard) {
        m_promptCard->setSubmitting(m_viewModel->isSubmittingPromptAnswer());
        m_promptCard->setConfirmed(m_viewModel->isPromptConfirmed());
    }
}

void GatewayConsoleView::refreshEmptyState() {
    // The empty state goes with the first element, shown or not.
    // A pending card needs the list, which holds it.
    const bool cards = m_approvalCard || m_promptCard;
    // With no events and no card this gives page 0. A pending approval in a session without events
    // gives page 1, or the card would sit on the page that is not shown.
    m_listStack->setCurrentIndex(m_viewModel->events().empty() && !cards ? 0 : 1);
    // Not "Ready to chat." before the history is read: it may well have some.
    m_emptyState->setText(m_viewModel->isReplaying() ? QString() : QStringLiteral("\u2728\nReady to chat."));
}

namespace {

GatewayConsoleView::ArtifactPresenter& artifactPresenter() {
    static GatewayConsoleView::ArtifactPresenter presenter;
    return presenter;
}

} // namespace

void GatewayConsoleView::setArtifactPresenter(ArtifactPresenter presenter) {
    // Replaces the presenter for all consoles. While it is empty, openArtifact() goes straight to
    // fetching the file.
    artifactPresenter() = std::move(presenter);
}

void GatewayConsoleView::setArtifactPreparer(std::function<void()> prepare) {
    artifactPreparer() = std::move(prepare);
}

// The file's name, kind and content are the gateway's: it is never handed to
// the desktop's handler (an executable, a script or a desktop entry would
// run). The artifact detail shows what it can; anything else is saved and
// shown in its folder.
QCoro::Task<void> GatewayConsoleView::openArtifact(QString artifactId, QString localPath) {
    const std::vector<GatewayArtifact>& listed = m_viewModel->artifacts();
    const auto document = std::find_if(listed.begin(), listed.end(), [&](const GatewayArtifact& a) {
        return a.id == artifactId.toStdString();
    });
    // The presenter comes first and ends the matter when it answers true. An artifact missing from
    // the list, an unset presenter or the answer false all lead on to the file route.
    if (document != listed.end() && artifactPresenter() && artifactPresenter()(this, *document)) {
        co_return;
    }
    // Taken before the wait, while the console is surely alive; after it, these pointers read null
    // if their object has been destroyed.
    QPointer<GatewayConsoleView> self(this);
    QPointer<ChatBubbleDelegate> delegate(m_list->bubbleDelegate());
    if (delegate->isArtifactOpening(artifactId)) {
        co_return; // one fetch at a time per artifact
    }
    // Set before the wait, so a second click on the same artifact during the fetch stops at the
    // test above. Other artifacts can still be fetched meanwhile.
    delegate->setArtifactOpening(artifactId, true);
    QString path;
    QString failure;
    // Errors are turned into text instead of leaving the coroutine, so a failed fetch still
    // reaches the code that takes the opening mark away, and the artifact can be tried again.
    try {
        path = co_await m_viewModel->prepareArtifact(
            artifactId.toStdString(),
            localPath.isEmpty() ? std::nullopt : std::optional<std::string>(localPath.toStdString()));
    } catch (const AppError& e) {
        failure = QString::fromStdString(e.message);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The download ends with the console's model, which goes while the
    // console is being destroyed: nothing is shown then.
    if (!self || m_closing) {
        co_return;
    }
    if (delegate) {
        delegate->setArtifactOpening(artifactId, false);
    }
    // Where no file manager answers, the user is told where the file is.
    const auto tell = [page = QPointer<GatewayConsoleView>(this)](const QString& file) {
        if (page) {
            FolderReveal::tellWhereFileIs(page, file);
        }
    };
    // Revealing is tried only after a fetch without an error; a refusal becomes a failure text of
    // its own, so both cases share the message box below.
    if (failure.isEmpty() && !FolderReveal::revealFile(path, tell)) {
        failure = QStringLiteral("The artifact is not a file that can be shown: ") + path;
    }
    if (!failure.isEmpty()) {
        // The text names the gateway's file: shown as it is, never as markup.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Open Failed"), failure, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}
