#include "settings/NodeRoleCard.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/SegmentButton.h"
#include "widgets/ThemeColors.h"
#include "settings/ClientGatewayPrompt.h"
#include "settings/EndpointBookkeeper.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kMaster = QStringLiteral("master");
const QString kClient = QStringLiteral("client");
} // namespace

NodeRoleCard::NodeRoleCard(Preferences& preferences, EndpointBookkeeper& bookkeeper, QWidget* parent)
    : SettingsCard(QStringLiteral("Node Settings"), QStringLiteral("Switch between Master and Client mode."),
                   QStringLiteral("server.rack"), nullptr, parent),
      m_prefs(preferences), m_bookkeeper(bookkeeper) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);

    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    auto* label = new QLabel(QStringLiteral("Node Type"), content);
    line->addWidget(label);
    m_picker = new QWidget(content);
    m_picker->setObjectName(QStringLiteral("nodeTypePicker"));
    m_picker->setAccessibleName(QStringLiteral("Node Type"));
    auto* segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    const auto segment = [this, segments](const QString& text, const QString& value) {
        auto* button = new SegmentButton(text, m_picker);
        button->setObjectName(QStringLiteral("nodeType_") + value);
        button->setCheckable(true);
        button->setMinimumWidth(110);
        segments->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, value] {
            // Choosing the segment that is already chosen writes nothing.
            if (m_prefs.textOr(QLatin1String(PrefKey::macOSNodeType), QString()) != value) {
                m_prefs.setText(QLatin1String(PrefKey::macOSNodeType), value);
            }
            showSelection();
        });
        return button;
    };
    m_master = segment(QStringLiteral("Master Node"), kMaster);
    m_client = segment(QStringLiteral("Client Node"), kClient);
    line->addWidget(m_picker);
    line->addStretch(1);
    column->addLayout(line);
    setContent(content);

    showSelection();
    connect(&m_prefs, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::macOSNodeType)) {
            showSelection();
        }
    });
    m_bookkeeper.attachRoleHook(this);
    connect(&m_bookkeeper, &EndpointBookkeeper::clientPromptRequested, this, &NodeRoleCard::openClientPrompt);
    applyStyle();
}

void NodeRoleCard::showSelection() {
    // A stored value that is neither role selects no segment.
    const QString role = m_prefs.textOr(QLatin1String(PrefKey::macOSNodeType), QString());
    m_master->setChecked(role == kMaster);
    m_client->setChecked(role == kClient);
}

void NodeRoleCard::openClientPrompt() {
    if (m_prompt) {
        m_prompt->raise();
        return;
    }
    m_prompt = new ClientGatewayPrompt(m_prefs, m_bookkeeper, this);
    m_prompt->setAttribute(Qt::WA_DeleteOnClose);
    m_prompt->setWindowModality(Qt::WindowModal);
    m_prompt->open();
}

void NodeRoleCard::applyStyle() {
    // The two segments as one bar; the chosen one filled with the accent.
    const auto css = [](const AdaptiveColor& c) { return c.current().name(QColor::HexArgb); };
    m_picker->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; background: %2; color: %3; padding: 4px 14px; }"
                       "QPushButton:checked { background: %4; color: %5; border-color: %4; }")
            .arg(css(ThemeColors::border), css(ThemeColors::backgroundSecondary),
                 css(ThemeColors::textPrimary), css(ThemeColors::accent),
                 ThemeColors::activeScheme() == ColorScheme::dark ? QStringLiteral("#0B0C10")
                                                                  : QStringLiteral("#FFFFFF")));
}

void NodeRoleCard::changeEvent(QEvent* event) {
    SettingsCard::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyStyle();
    }
}
