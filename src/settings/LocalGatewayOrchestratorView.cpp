#include "settings/LocalGatewayOrchestratorView.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "settings/ProgressSpinner.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using Engine = LocalGatewayManager::Engine;

namespace {
// A part to be shown in a view not shown yet is left to appear with the view:
// showing it now would style it here and again where the view is placed.
void showPart(QWidget* part, bool shown) {
    if (!shown) {
        part->hide();
    } else if (part->isHidden()) {
        part->show();
    }
}

const std::array<Engine, 5> kSectionOrder{Engine::antigravity, Engine::chromadb, Engine::litellm,
                                          Engine::claude, Engine::ollama};

AdaptiveColor toneColor(OrchestratorTone tone) {
    switch (tone) {
    case OrchestratorTone::textTertiary:
        return ThemeColors::textTertiary;
    case OrchestratorTone::textSecondary:
        return ThemeColors::textSecondary;
    case OrchestratorTone::danger:
        return ThemeColors::error;
    case OrchestratorTone::warning:
        return ThemeColors::warning;
    case OrchestratorTone::success:
        return ThemeColors::success;
    case OrchestratorTone::accent:
    case OrchestratorTone::none:
        return ThemeColors::accent;
    case OrchestratorTone::accentSecondary:
        return ThemeColors::accentSecondary;
    }
    return ThemeColors::textPrimary;
}

void setTextColor(QWidget* w, const QColor& color, QPalette::ColorRole role = QPalette::WindowText) {
    QPalette p = w->palette();
    // Only the enabled groups: a disabled control keeps the theme's muted text.
    p.setColor(QPalette::Active, role, color);
    p.setColor(QPalette::Inactive, role, color);
    w->setPalette(p);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("themeDivider", true);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QPushButton* smallButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFont(ThemeManager::font(TextStyle::footnote));
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

// Runs `work` on the event loop, after the press that asked for it has been
// drawn; it is tied to the supervisor, so it outlives the card.
void post(LocalGatewayManager& manager, std::function<void()> work) {
    QTimer::singleShot(0, &manager, std::move(work));
}

QCoro::Task<void> preflightThenStart(QPointer<LocalGatewayManager> manager) {
    co_await manager->checkInstallation();
    if (manager) {
        // Not awaited: the check's task ends here and the start runs on its own.
        post(*manager, [manager] {
            if (manager) {
                manager->startDaemonsExclusively();
            }
        });
    }
}

} // namespace

LocalGatewayOrchestratorView::LocalGatewayOrchestratorView(LocalGatewayManager& manager,
                                                           Preferences& preferences, LogRedactor redact,
                                                           QWidget* parent)
    : QWidget(parent), m_manager(manager), m_prefs(preferences), m_redact(std::move(redact)) {
    setObjectName(QStringLiteral("localGatewayOrchestrator"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    buildStatusList();
    buildMissingGatewayPanel();
    buildSections();
    buildControls();

    connect(&m_manager, &LocalGatewayManager::engineStateChanged, this,
            &LocalGatewayOrchestratorView::refresh);
    // The captured standard error changes with the diagnostics.
    connect(&m_manager, &LocalGatewayManager::diagnosticsChanged, this,
            &LocalGatewayOrchestratorView::refresh);
    connect(&m_prefs, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::macOSNodeType) || key == QLatin1String(PrefKey::autoStartDaemons)) {
            refresh();
        }
    });
    refresh();
}

LocalGatewayOrchestratorView* LocalGatewayOrchestratorView::createShared(LogRedactor redact,
                                                                         QWidget* parent) {
    return new LocalGatewayOrchestratorView(LocalGatewayManager::shared(), Preferences::shared(),
                                            std::move(redact), parent);
}

void LocalGatewayOrchestratorView::buildStatusList() {
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("orchestratorStatusList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    const QFont font = ThemeManager::font(TextStyle::subheadline);
    const auto content = OrchestratorContent::statusRows(EngineStates::all(GatewayState::checking()));
    for (size_t i = 0; i < m_statusRows.size(); ++i) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(content[i].label, list);
        label->setFont(font);
        auto* status = new QLabel(list);
        status->setObjectName(QStringLiteral("orchestratorStatus:") + content[i].label);
        status->setFont(font);
        status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(label);
        row->addStretch(1);
        row->addWidget(status);
        rows->addLayout(row);
        m_statusRows[i] = {label, status, OrchestratorTone::textTertiary};
    }
    layout()->addWidget(list);
    buildErrorPanel();
    rows->addWidget(m_errorPanel);

    auto* line = divider(this);
    auto* padded = new QVBoxLayout;
    padded->setContentsMargins(0, 4, 0, 4);
    padded->addWidget(line);
    static_cast<QVBoxLayout*>(layout())->addLayout(padded);
}

QWidget* LocalGatewayOrchestratorView::makeWarningLabel(QLabel** text) {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QFont font = ThemeManager::font(TextStyle::caption);
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("warningIcon"));
    const int size = QFontMetrics(font).height();
    icon->setFixedSize(size, size);
    *text = new QLabel(box);
    (*text)->setFont(font);
    (*text)->setWordWrap(true);
    (*text)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(*text, 1);
    return box;
}

void LocalGatewayOrchestratorView::buildErrorPanel() {
    m_errorPanel = new QWidget(this);
    m_errorPanel->setObjectName(QStringLiteral("gatewayErrorPanel"));
    auto* column = new QVBoxLayout(m_errorPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(divider(m_errorPanel));
    QWidget* message = makeWarningLabel(&m_errorMessage);
    message->setParent(m_errorPanel);
    m_errorMessage->setObjectName(QStringLiteral("gatewayErrorMessage"));
    column->addWidget(message);

    m_errorLog = new QPlainTextEdit(m_errorPanel);
    m_errorLog->setObjectName(QStringLiteral("gatewayErrorLog"));
    m_errorLog->setReadOnly(true);
    m_errorLog->setFrameShape(QFrame::NoFrame);
    m_errorLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_errorLog->setFont(ThemeManager::font(TextStyle::caption2, QFont::Normal, true));
    m_errorLog->viewport()->setAutoFillBackground(false);
    m_errorLog->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Six lines at most at once; a longer tail scrolls.
    m_errorLog->setFixedHeight(QFontMetrics(m_errorLog->font()).lineSpacing() *
                                   OrchestratorContent::logExcerptMaxLines +
                               int(m_errorLog->document()->documentMargin() * 2) + 2);
    column->addWidget(m_errorLog);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_preflightButton = smallButton(OrchestratorContent::runPreflightAgain, m_errorPanel);
    m_copyLogsButton = smallButton(OrchestratorContent::copyLogs, m_errorPanel);
    buttons->addWidget(m_preflightButton);
    buttons->addWidget(m_copyLogsButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_preflightButton, &QPushButton::clicked, this, &LocalGatewayOrchestratorView::runPreflightAgain);
    connect(m_copyLogsButton, &QPushButton::clicked, this, &LocalGatewayOrchestratorView::copyLogs);
}

void LocalGatewayOrchestratorView::buildMissingGatewayPanel() {
    m_missingPanel = new QWidget(this);
    m_missingPanel->setObjectName(QStringLiteral("missingGatewayPanel"));
    auto* column = new QVBoxLayout(m_missingPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QWidget* title = makeWarningLabel(&m_missingTitle);
    title->setParent(m_missingPanel);
    m_missingTitle->setObjectName(QStringLiteral("missingGatewayTitle"));
    column->addWidget(title);
    // Paths of this machine: shown as they are, never as markup.
    for (QLabel** label : {&m_missingPlaces, &m_missingHowTo}) {
        *label = new QLabel(m_missingPanel);
        (*label)->setTextFormat(Qt::PlainText);
        (*label)->setWordWrap(true);
        (*label)->setFont(ThemeManager::font(TextStyle::caption));
        (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(*label);
    }
    m_missingPlaces->setObjectName(QStringLiteral("missingGatewayPlaces"));
    m_missingHowTo->setObjectName(QStringLiteral("missingGatewayHowTo"));
    layout()->addWidget(m_missingPanel);
}

QWidget* LocalGatewayOrchestratorView::makeProgressRow(QLabel** text) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // The spinner at 0.8 of its usual size.
    auto* spinner = new ProgressSpinner(int(QFontMetrics(font()).height() * 1.2 * 0.8), row);
    *text = new QLabel(row);
    (*text)->setContentsMargins(8, 0, 0, 0);
    h->addWidget(spinner, 0, Qt::AlignVCenter);
    h->addWidget(*text, 0, Qt::AlignVCenter);
    h->addStretch(1);
    return row;
}

void LocalGatewayOrchestratorView::buildSections() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (size_t i = 0; i < kSectionOrder.size(); ++i) {
        Section& s = m_sections[i];
        const Engine engine = kSectionOrder[i];
        s.box = new QWidget(this);
        s.box->setObjectName(QStringLiteral("installSection:") + LocalGatewayManager::kindText(engine));
        auto* v = new QVBoxLayout(s.box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);

        s.progressRow = makeProgressRow(&s.progressText);
        s.progressRow->setParent(s.box);
        v->addWidget(s.progressRow);

        s.installButton = new QPushButton(s.box);
        ThemeManager::makeProminent(s.installButton);
        s.installButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        v->addWidget(s.installButton, 0, Qt::AlignLeft);
        connect(s.installButton, &QPushButton::clicked, this, [this, engine] { install(engine); });

        s.errorRow = new QWidget(s.box);
        auto* errorColumn = new QVBoxLayout(s.errorRow);
        errorColumn->setContentsMargins(0, 0, 0, 0);
        errorColumn->setSpacing(4);
        QWidget* title = makeWarningLabel(&s.errorTitle);
        title->setParent(s.errorRow);
        errorColumn->addWidget(title);
        s.errorMessage = new QLabel(s.errorRow);
        s.errorMessage->setFont(ThemeManager::font(TextStyle::caption2));
        s.errorMessage->setWordWrap(true);
        s.errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
        errorColumn->addWidget(s.errorMessage);
        s.retryButton = smallButton(OrchestratorContent::retryInstall, s.errorRow);
        errorColumn->addWidget(s.retryButton, 0, Qt::AlignLeft);
        connect(s.retryButton, &QPushButton::clicked, this, [this, engine] { install(engine); });
        v->addWidget(s.errorRow);

        column->addWidget(s.box);
    }
}

void LocalGatewayOrchestratorView::buildControls() {
    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("daemonControlsRow"));
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(16);
    m_startButton = new QPushButton(OrchestratorContent::startDaemons, m_controls);
    m_stopButton = new QPushButton(OrchestratorContent::stopDaemons, m_controls);
    m_refreshButton = new QPushButton(OrchestratorContent::refresh, m_controls);
    m_autoStart = new QCheckBox(OrchestratorContent::autoStart, m_controls);
    row->addStretch(1);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_startButton, m_stopButton, m_refreshButton, m_autoStart}) {
        row->addWidget(w);
    }
    row->addStretch(1);
    layout()->addWidget(m_controls);

    connect(m_startButton, &QPushButton::clicked, this, &LocalGatewayOrchestratorView::startDaemons);
    connect(m_stopButton, &QPushButton::clicked, this, &LocalGatewayOrchestratorView::stopDaemons);
    connect(m_refreshButton, &QPushButton::clicked, this, &LocalGatewayOrchestratorView::refreshInstallation);
    connect(m_autoStart, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_prefs.boolean(QString::fromLatin1(PrefKey::autoStartDaemons))) {
            m_prefs.setBoolean(QString::fromLatin1(PrefKey::autoStartDaemons), on);
        }
    });
}

void LocalGatewayOrchestratorView::refresh() {
    const EngineStates states = EngineStates::of(m_manager);

    const auto rows = OrchestratorContent::statusRows(states);
    for (size_t i = 0; i < m_statusRows.size(); ++i) {
        m_statusRows[i].status->setText(rows[i].status.text);
        m_statusRows[i].tone = rows[i].status.tone;
    }

    m_panel = OrchestratorContent::errorPanel(
        states.antigravity, m_manager.lastStderrTail().value(QStringLiteral("gateway")), m_redact);
    showPart(m_errorPanel, m_panel.shown);
    m_errorMessage->setText(m_panel.message);
    if (m_errorLog->toPlainText() != m_panel.logExcerpt) {
        m_errorLog->setPlainText(m_panel.logExcerpt);
    }
    showPart(m_errorLog, m_panel.offersCopyLogs());
    showPart(m_copyLogsButton, m_panel.offersCopyLogs());

    const bool master = RuntimeController::nodeRoleFrom(m_prefs) == RuntimeNodeRole::master;
    const MissingGatewayContent missing = OrchestratorContent::missingGateway(m_manager.lookForGateway(), master);
    showPart(m_missingPanel, missing.shown);
    m_missingTitle->setText(missing.title);
    m_missingPlaces->setText(missing.places);
    m_missingHowTo->setText(missing.howTo);

    const auto sections = OrchestratorContent::installSections(
        states, [this](Engine engine) { return m_manager.canRunInstaller(engine); });
    for (size_t i = 0; i < m_sections.size(); ++i) {
        using Kind = InstallSectionContent::Kind;
        Section& s = m_sections[i];
        const InstallSectionContent& c = sections[i];
        showPart(s.box, c.kind != Kind::nothing);
        showPart(s.progressRow, c.kind == Kind::progress);
        showPart(s.installButton, c.kind == Kind::installButton);
        showPart(s.errorRow, c.kind == Kind::errorRow || c.kind == Kind::advice);
        // Advice: what to do where the installer cannot run; nothing to retry.
        showPart(s.retryButton, c.kind == Kind::errorRow);
        if (c.kind == Kind::progress) {
            s.progressText->setText(c.text);
        } else if (c.kind == Kind::installButton) {
            s.installButton->setText(c.text);
        } else if (c.kind == Kind::errorRow || c.kind == Kind::advice) {
            s.errorTitle->setText(c.text);
            s.errorMessage->setText(c.message);
        }
        s.tint = c.tint;
    }

    showPart(m_controls, OrchestratorContent::daemonControlsShown(states, master));
    m_startButton->setEnabled(OrchestratorContent::startDaemonsEnabled(states));
    m_stopButton->setEnabled(OrchestratorContent::stopDaemonsEnabled(states));
    const bool autoStart = m_prefs.boolean(QString::fromLatin1(PrefKey::autoStartDaemons));
    if (m_autoStart->isChecked() != autoStart) {
        m_autoStart->setChecked(autoStart);
    }
    applyColors();
}

void LocalGatewayOrchestratorView::applyColors() {
    for (const StatusRow& row : m_statusRows) {
        setTextColor(row.label, ThemeColors::textPrimary.current());
        setTextColor(row.status, toneColor(row.tone).current());
    }
    const QColor danger = ThemeColors::error.current();
    const QColor secondary = ThemeColors::textSecondary.current();
    setTextColor(m_errorMessage, danger);
    setTextColor(m_errorLog, ThemeColors::textTertiary.current(), QPalette::Text);
    for (QLabel* icon : findChildren<QLabel*>(QStringLiteral("warningIcon"))) {
        const int size = icon->width();
        icon->setPixmap(IconTable::icon(OrchestratorContent::warningIcon, ThemeColors::error)
                            .pixmap(QSize(size, size), devicePixelRatioF()));
    }
    if (m_missingTitle) {
        setTextColor(m_missingTitle, danger);
        setTextColor(m_missingPlaces, secondary);
        setTextColor(m_missingHowTo, ThemeColors::textPrimary.current());
    }
    for (const Section& s : m_sections) {
        setTextColor(s.progressText, secondary);
        setTextColor(s.errorTitle, danger);
        setTextColor(s.errorMessage, secondary);
        const QString tint = s.tint == OrchestratorTone::none
                                 ? QString()
                                 : QStringLiteral("QPushButton { background-color: %1; }")
                                       .arg(toneColor(s.tint).current().name(QColor::HexRgb));
        if (s.installButton->styleSheet() != tint) {
            s.installButton->setStyleSheet(tint);
        }
    }
    setTextColor(m_startButton, ThemeColors::success.current(), QPalette::ButtonText);
    setTextColor(m_stopButton, danger, QPalette::ButtonText);
    const int iconSize = QFontMetrics(m_refreshButton->font()).height();
    m_refreshButton->setIcon(IconTable::icon(OrchestratorContent::refreshIcon, ThemeColors::textPrimary));
    m_refreshButton->setIconSize(QSize(iconSize, iconSize));
}

void LocalGatewayOrchestratorView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Colours resolve against the active appearance.
        QTimer::singleShot(0, this, &LocalGatewayOrchestratorView::applyColors);
    }
    QWidget::changeEvent(event);
}

void LocalGatewayOrchestratorView::install(Engine engine) {
    QPointer<LocalGatewayManager> m(&m_manager);
    post(m_manager, [m, engine] {
        if (!m) {
            return;
        }
        switch (engine) {
        case Engine::antigravity:
            m->installAntigravitySDK();
            return;
        case Engine::chromadb:
            m->installChromaDB();
            return;
        case Engine::litellm:
            m->installLiteLLM();
            return;
        case Engine::claude:
            m->installClaudeAgentSDK();
            return;
        case Engine::ollama:
            m->installOllama();
            return;
        }
    });
}

void LocalGatewayOrchestratorView::runPreflightAgain() {
    // Through the supervisor's own setter, so the change is published and the
    // panel gives way to "Checking..." before anything else runs.
    m_manager.setState(Engine::antigravity, GatewayState::checking());
    QPointer<LocalGatewayManager> m(&m_manager);
    post(m_manager, [m] {
        if (m) {
            preflightThenStart(m);
        }
    });
}

void LocalGatewayOrchestratorView::copyLogs() {
    if (!m_panel.offersCopyLogs()) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_panel.logsToCopy);
}

void LocalGatewayOrchestratorView::startDaemons() {
    QPointer<LocalGatewayManager> m(&m_manager);
    post(m_manager, [m] {
        if (m) {
            m->startDaemonsExclusively();
        }
    });
}

void LocalGatewayOrchestratorView::stopDaemons() {
    QPointer<LocalGatewayManager> m(&m_manager);
    post(m_manager, [m] {
        if (m) {
            m->stopAllDaemons();
        }
    });
}

void LocalGatewayOrchestratorView::refreshInstallation() {
    QPointer<LocalGatewayManager> m(&m_manager);
    post(m_manager, [m] {
        if (m) {
            m->checkInstallation();
        }
    });
}
