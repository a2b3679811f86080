#include "app/shell/OnboardingView.h"

#include "app/core/Constants.h"
#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "app/shell/ShellHooks.h"
#include "app/widgets/IconTable.h"
#include "app/widgets/ThemeManager.h"
#include "app/widgets/ThemedSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kMaster = QStringLiteral("master");
const QString kClient = QStringLiteral("client");
} // namespace

OnboardingView::OnboardingView(Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_preferences(preferences) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ThemedSurface(ThemeColors::backgroundTertiary, this);
    outer->addWidget(surface);
    auto* centre = new QVBoxLayout(surface);
    centre->addStretch(1);

    auto* card = new QWidget(surface);
    card->setMaximumWidth(520);
    auto* column = new QVBoxLayout(card);
    column->setSpacing(ThemeManager::metricLarge);
    auto* title = new QLabel(QStringLiteral("Welcome to Orvesta"), card);
    title->setFont(ThemeManager::font(TextStyle::largeTitle, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    ThemeManager::setTextRole(title, "primary");
    column->addWidget(title);
    auto* intro =
        new QLabel(QStringLiteral("Choose the role of this machine. A Master runs the gateway and its "
                                  "services; a Client connects to a Master over your mesh network."),
                   card);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignHCenter);
    intro->setFont(ThemeManager::bodyFont());
    ThemeManager::setTextRole(intro, "secondary");
    column->addWidget(intro);

    auto* roles = new QHBoxLayout();
    m_master = new QPushButton(IconTable::icon(QStringLiteral("server.rack"), ThemeColors::accent),
                               QStringLiteral("Master"), card);
    m_client = new QPushButton(IconTable::icon(QStringLiteral("network"), ThemeColors::accent),
                               QStringLiteral("Client"), card);
    for (QPushButton* b : {m_master, m_client}) {
        b->setCheckable(true);
        b->setMinimumHeight(40);
        b->setIconSize(QSize(20, 20));
        roles->addWidget(b);
    }
    connect(m_master, &QPushButton::clicked, this, [this] { pickRole(kMaster); });
    connect(m_client, &QPushButton::clicked, this, [this] { pickRole(kClient); });
    column->addLayout(roles);

    m_endpointRow = new QWidget(card);
    auto* endpointColumn = new QVBoxLayout(m_endpointRow);
    endpointColumn->setContentsMargins(0, 0, 0, 0);
    auto* endpointLabel = new QLabel(QStringLiteral("Gateway URL of the Master"), m_endpointRow);
    endpointLabel->setFont(ThemeManager::headlineFont());
    ThemeManager::setTextRole(endpointLabel, "primary");
    endpointColumn->addWidget(endpointLabel);
    m_endpoint = new QLineEdit(m_endpointRow);
    m_endpoint->setPlaceholderText(QStringLiteral("http://master.%1:%2")
                                       .arg(QLatin1String(Constants::kPlaceholderMeshDomain))
                                       .arg(Constants::kDefaultGatewayPort));
    m_endpoint->setText(m_preferences.textOr(QString::fromLatin1(PrefKey::antigravityEndpoint), QString()));
    endpointColumn->addWidget(m_endpoint);
    column->addWidget(m_endpointRow);

    m_finish = new QPushButton(QStringLiteral("Finish"), card);
    m_finish->setMinimumWidth(120);
    ThemeManager::makeProminent(m_finish);
    connect(m_finish, &QPushButton::clicked, this, &OnboardingView::finish);
    column->addWidget(m_finish, 0, Qt::AlignHCenter);

    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch(1);

    connect(&m_preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::macOSNodeType)) {
            refresh();
        }
    });
    refresh();
}

void OnboardingView::pickRole(const QString& role) {
    // Written at once: the application reacts to a role change on the pick.
    m_preferences.setText(QString::fromLatin1(PrefKey::macOSNodeType), role);
    refresh();
}

void OnboardingView::refresh() {
    const QString role = m_preferences.textOr(QString::fromLatin1(PrefKey::macOSNodeType), QString());
    m_master->setChecked(role == kMaster);
    m_client->setChecked(role == kClient);
    m_endpointRow->setVisible(role == kClient);
    m_finish->setEnabled(role == kMaster || role == kClient);
}

void OnboardingView::finish() {
    const QString role = m_preferences.textOr(QString::fromLatin1(PrefKey::macOSNodeType), QString());
    if (role == kClient) {
        m_preferences.setText(QString::fromLatin1(PrefKey::antigravityEndpoint),
                              m_endpoint->text().trimmed());
    }
    m_preferences.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    if (role == kMaster) {
        if (const auto& hook = ShellHooks::shared().onboardingFinishedOnMaster) {
            hook();
        }
    }
    emit finished();
}
