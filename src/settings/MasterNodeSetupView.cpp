#include "settings/MasterNodeSetupView.h"

#include "core/DetachedTask.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "settings/ProgressSpinner.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The desktop's plain status colours, the same in both appearances.
QColor toneColor(SetupTone tone) {
    switch (tone) {
    case SetupTone::grey:
        return QColor(0x8E, 0x8E, 0x93);
    case SetupTone::red:
        return QColor(0xFF, 0x3B, 0x30);
    case SetupTone::orange:
        return QColor(0xFF, 0x95, 0x00);
    case SetupTone::green:
        return QColor(0x34, 0xC7, 0x59);
    }
    return QColor(0x8E, 0x8E, 0x93);
}

// The engine card's surface: a rounded rectangle in the theme's tertiary
// background, resolved when painted.
class EngineCardSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::backgroundTertiary.current());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

void setTextColor(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

} // namespace

MasterNodeSetupView::MasterNodeSetupView(LocalGatewayManager& manager, Preferences& preferences,
                                         QWidget* parent)
    : QWidget(parent), m_manager(manager), m_prefs(preferences) {
    setObjectName(QStringLiteral("masterNodeSetup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_intro = new QLabel(MasterNodeSetupContent::intro, this);
    m_intro->setFont(ThemeManager::font(TextStyle::subheadline));
    m_intro->setAlignment(Qt::AlignHCenter);
    m_intro->setWordWrap(true);
    column->addWidget(m_intro);

    m_engineCard = new EngineCardSurface(this);
    m_engineCard->setObjectName(QStringLiteral("setupEngineCard"));
    auto* rows = new QVBoxLayout(m_engineCard);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);
    const QFont callout = ThemeManager::font(TextStyle::callout);
    const auto content = MasterNodeSetupContent::rows(EngineStates::all(GatewayState::checking()));
    for (size_t i = 0; i < content.size(); ++i) {
        auto* row = new QHBoxLayout;
        m_rowLabels[i] = new QLabel(content[i].label, m_engineCard);
        m_rowStatus[i] = new QLabel(m_engineCard);
        m_rowStatus[i]->setObjectName(QStringLiteral("setupStatus:") + content[i].label);
        for (QLabel* l : {m_rowLabels[i], m_rowStatus[i]}) {
            l->setFont(callout);
        }
        row->addWidget(m_rowLabels[i]);
        row->addStretch(1);
        row->addWidget(m_rowStatus[i]);
        rows->addLayout(row);
    }
    column->addWidget(m_engineCard);

    // The progress row and the install button take turns in one slot that
    // keeps the height of the taller, shown or not: the page does not move
    // under the pointer while the installers run.
    auto* slot = new QWidget(this);
    slot->setObjectName(QStringLiteral("setupActionSlot"));
    auto* slotGrid = new QGridLayout(slot);
    slotGrid->setContentsMargins(0, 0, 0, 0);
    m_checking = new QWidget(slot);
    m_checking->setObjectName(QStringLiteral("setupChecking"));
    auto* checkingRow = new QHBoxLayout(m_checking);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    const QFont caption = ThemeManager::font(TextStyle::caption);
    checkingRow->addStretch(1);
    checkingRow->addWidget(new ProgressSpinner(QFontMetrics(caption).height(), m_checking));
    m_checkingText = new QLabel(MasterNodeSetupContent::checkingPrerequisites, m_checking);
    m_checkingText->setFont(caption);
    checkingRow->addWidget(m_checkingText);
    checkingRow->addStretch(1);
    slotGrid->addWidget(m_checking, 0, 0);

    m_installButton = new QPushButton(MasterNodeSetupContent::installMissingDaemons, slot);
    ThemeManager::makeProminent(m_installButton);
    slotGrid->addWidget(m_installButton, 0, 0, Qt::AlignHCenter);
    for (QWidget* turn : {m_checking, static_cast<QWidget*>(m_installButton)}) {
        QSizePolicy policy = turn->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        turn->setSizePolicy(policy);
    }
    column->addWidget(slot);
    connect(m_installButton, &QPushButton::clicked, this, &MasterNodeSetupView::installMissingDaemons);
    // What is missing and what to do; paths of this machine, shown as they are.
    m_advice = new QLabel(this);
    m_advice->setObjectName(QStringLiteral("setupAdvice"));
    m_advice->setTextFormat(Qt::PlainText);
    m_advice->setWordWrap(true);
    m_advice->setFont(caption);
    m_advice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_advice->setVisible(false);
    column->addWidget(m_advice);

    auto* mesh = new QVBoxLayout;
    mesh->setContentsMargins(0, 8, 0, 0);
    mesh->setSpacing(8);
    m_meshTitle = new QLabel(MasterNodeSetupContent::meshNameTitle, this);
    m_meshTitle->setFont(ThemeManager::headlineFont());
    m_meshName = new QLineEdit(this);
    m_meshName->setObjectName(QStringLiteral("masterTailscaleDNS"));
    m_meshName->setPlaceholderText(MasterNodeSetupContent::meshNamePlaceholder());
    m_meshName->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_meshName->setText(m_prefs.textOr(QString::fromLatin1(PrefKey::masterTailscaleDNS), QString()));
    m_meshCaption = new QLabel(MasterNodeSetupContent::meshNameCaption, this);
    m_meshCaption->setFont(caption);
    m_meshCaption->setWordWrap(true);
    mesh->addWidget(m_meshTitle);
    mesh->addWidget(m_meshName);
    mesh->addWidget(m_meshCaption);
    column->addLayout(mesh);
    column->addStretch(1);

    // Every edit is stored as typed; nothing here checks it.
    connect(m_meshName, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_prefs.setText(QString::fromLatin1(PrefKey::masterTailscaleDNS), text);
    });
    connect(&m_prefs, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::masterTailscaleDNS)) {
            const QString stored = m_prefs.textOr(key, QString());
            if (m_meshName->text() != stored) {
                m_meshName->setText(stored);
            }
        }
    });
    connect(&m_manager, &LocalGatewayManager::engineStateChanged, this, &MasterNodeSetupView::refresh);
    refresh();
}

MasterNodeSetupView* MasterNodeSetupView::createShared(QWidget* parent) {
    return new MasterNodeSetupView(LocalGatewayManager::shared(), Preferences::shared(), parent);
}

void MasterNodeSetupView::refresh() {
    const EngineStates states = EngineStates::of(m_manager);
    const auto rows = MasterNodeSetupContent::rows(states);
    for (size_t i = 0; i < rows.size(); ++i) {
        m_rowStatus[i]->setText(rows[i].status.text);
        m_rowTones[i] = rows[i].status.tone;
    }
    const bool canRun = m_manager.canRunInstaller(LocalGatewayManager::Engine::antigravity);
    const SetupAction action = MasterNodeSetupContent::action(states.antigravity, canRun);
    m_checking->setVisible(action == SetupAction::checkingProgress);
    // Between two engines of a run the gateway's row may read "Error" again:
    // the button stays away until the run is over.
    m_installButton->setVisible(action == SetupAction::installButton && !MasterNodeSetupContent::installersRunning());
    // While a check runs the advice stays as it was: cleared and written
    // again it would move the page for the length of the check.
    if (!states.antigravity.is(GatewayState::Kind::checking)) {
        const QString advice =
            MasterNodeSetupContent::advice(m_manager.lookForGateway(), states.antigravity, canRun);
        m_advice->setText(advice);
        m_advice->setVisible(!advice.isEmpty());
    }
    applyColors();
}

void MasterNodeSetupView::applyColors() {
    for (size_t i = 0; i < m_rowStatus.size(); ++i) {
        setTextColor(m_rowLabels[i], ThemeColors::textPrimary.current());
        setTextColor(m_rowStatus[i], toneColor(m_rowTones[i]));
    }
    const QColor grey = toneColor(SetupTone::grey);
    setTextColor(m_intro, grey);
    setTextColor(m_meshCaption, grey);
    setTextColor(m_checkingText, ThemeColors::textPrimary.current());
    setTextColor(m_advice, ThemeColors::textPrimary.current());
    setTextColor(m_meshTitle, ThemeColors::textPrimary.current());
    const QString card =
        QStringLiteral("QWidget#setupEngineCard { background-color: %1; border-radius: 12px; }")
            .arg(ThemeColors::backgroundTertiary.current().name(QColor::HexRgb));
    if (m_engineCard->styleSheet() != card) {
        m_engineCard->setStyleSheet(card);
    }
}

void MasterNodeSetupView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // After the application's style sheet has repolished the labels.
        QTimer::singleShot(0, this, &MasterNodeSetupView::applyColors);
    }
    QWidget::changeEvent(event);
}

void MasterNodeSetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the page is shown; engines already settled keep their state.
    QPointer<LocalGatewayManager> m(&m_manager);
    QTimer::singleShot(0, &m_manager, [m] {
        if (m) {
            m->checkInstallation();
        }
    });
}

void MasterNodeSetupView::installMissingDaemons() {
    QPointer<LocalGatewayManager> m(&m_manager);
    QPointer<MasterNodeSetupView> view(this);
    QTimer::singleShot(0, &m_manager, [m, view] {
        startDetached([](QPointer<LocalGatewayManager> m, QPointer<MasterNodeSetupView> view) -> QCoro::Task<void> {
            co_await MasterNodeSetupContent::runInstallers(m);
            if (view) {
                view->refresh();
            }
        }(m, view));
        if (view) {
            view->refresh();
        }
    });
}
