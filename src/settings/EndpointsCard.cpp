#include "settings/EndpointsCard.h"

#include "widgets/FocusFrame.h"

#include "settings/AdvancedEndpointRowView.h"
#include "settings/EndpointRowModel.h"

#include "core/Constants.h"
#include "core/DetachedTask.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "settings/EndpointBookkeeper.h"
#include "settings/EndpointRowPlaceholder.h"
#include "settings/SettingsCard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QString kHealthPath = QStringLiteral("/api/v2/system/health");

QString exampleUrl() {
    return QStringLiteral("http://master-node.") + QLatin1String(Constants::kPlaceholderMeshDomain) +
           QStringLiteral(":8001");
}

// The filled 8 x 8 circle of the LanceDB line.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setOnline(bool online) {
        m_online = online;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush((m_online ? ThemeColors::success : ThemeColors::error).current());
        p.drawEllipse(rect());
    }

private:
    bool m_online = false;
};

// The bordered button, tinted with the accent.
void tintWithAccent(QPushButton* button) {
    const QString accent = ThemeColors::accent.current().name(QColor::HexArgb);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 6px;"
                       " padding: 4px 12px; background: transparent; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(accent, ThemeColors::accent.withOpacity(0.15).current().name(QColor::HexArgb)));
}

} // namespace

EndpointsCard::EndpointsCard(Preferences& preferences, EndpointBookkeeper& bookkeeper,
                             RuntimeController* runtime, Rows rows, QWidget* parent)
    : QWidget(parent), m_prefs(preferences), m_bookkeeper(bookkeeper), m_runtime(runtime),
      m_rows(std::move(rows)) {
    setObjectName(QStringLiteral("endpointsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // The card follows the role: the other card once the role has changed.
    new PreferenceHook(
        m_prefs, QLatin1String(PrefKey::macOSNodeType),
        [this](const QString&) {
            if (m_bookkeeper.isMaster() != m_showsMesh) {
                rebuild();
            }
        },
        this);
    m_bookkeeper.attachGatewayHook(this);
    const auto showReport = [this] {
        if (m_autoConfigureReport) {
            m_autoConfigureReport->setText(m_bookkeeper.autoConfigureReport());
            m_autoConfigureReport->setVisible(!m_autoConfigureReport->text().isEmpty());
        }
    };
    connect(&m_bookkeeper, &EndpointBookkeeper::autoConfigureFinished, this, showReport);
    connect(&m_bookkeeper, &EndpointBookkeeper::autoConfigureReportChanged, this, showReport);
    if (m_runtime) {
        connect(m_runtime, &RuntimeController::stateChanged, this, &EndpointsCard::showLanceDBStatus);
    }
}

QList<EndpointRowSpec> EndpointsCard::localEndpointRowSpecs() {
    return {
        {QLatin1String(ServiceId::gateway), QStringLiteral("Antigravity SDK (FastAPI)"),
         EndpointSource::preference, QLatin1String(PrefKey::antigravityEndpoint), kHealthPath, true},
        {QLatin1String(ServiceId::claudeGateway), QString(), EndpointSource::preference,
         QLatin1String(PrefKey::claudeEndpoint), kHealthPath, true},
        {QLatin1String(ServiceId::ollama), QStringLiteral("Local Ollama Node"),
         EndpointSource::detectedOllamaURL, QString(), QStringLiteral("/api/version"), false},
        {QLatin1String(ServiceId::litellm), QStringLiteral("LiteLLM Translation Proxy"),
         EndpointSource::detectedLiteLLMURL, QString(), QStringLiteral("/health"), false},
        {QLatin1String(ServiceId::configServer), QStringLiteral("Config Server (Agent Sync)"),
         EndpointSource::preference, QLatin1String(PrefKey::configServerEndpoint), QStringLiteral("/health"),
         true},
    };
}

QList<EndpointRowSpec> EndpointsCard::clientEndpointRowSpecs() {
    return {
        {QLatin1String(ServiceId::gateway), QStringLiteral("Gateway URL"), EndpointSource::preference,
         QLatin1String(PrefKey::antigravityEndpoint), kHealthPath, true},
        {QLatin1String(ServiceId::gateway), QStringLiteral("Antigravity SDK"), EndpointSource::preference,
         QLatin1String(PrefKey::antigravityEndpoint), kHealthPath, false},
        {QLatin1String(ServiceId::claudeGateway), QString(), EndpointSource::preference,
         QLatin1String(PrefKey::claudeEndpoint), kHealthPath, false},
        {QLatin1String(ServiceId::ollama), QStringLiteral("Remote Ollama Node"),
         EndpointSource::detectedOllamaURL, QString(), QStringLiteral("/api/version"), false},
        {QLatin1String(ServiceId::litellm), QStringLiteral("Remote LiteLLM Proxy"),
         EndpointSource::detectedLiteLLMURL, QString(), QStringLiteral("/health"), false},
    };
}

void EndpointsCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page came on screen (a window merely restored is no new appearance).
    if (!event->spontaneous()) {
        m_bookkeeper.refreshEndpointsOnAppear();
    }
}

QWidget* EndpointsCard::makeRow(const EndpointRowSpec& spec, QWidget* parent) {
    QWidget* row = m_rows.makeEndpointRow ? m_rows.makeEndpointRow(spec) : nullptr;
    if (!row) {
        row = new EndpointRowPlaceholder(m_prefs, spec);
    }
    row->setParent(parent);
    return row;
}

namespace {
// The card takes its content while it is empty: the rows are made in their
// place, not moved into it (every move styles all a widget holds again).
QWidget* emptyContent(SettingsCard* card) {
    auto* content = new QWidget;
    card->setContent(content);
    return content;
}
} // namespace

void EndpointsCard::rebuild() {
    m_showsMesh = m_bookkeeper.isMaster();
    m_lanceDBText = nullptr;
    m_lanceDBDot = nullptr;
    m_autoConfigureReport = nullptr;
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    const QString icon = QStringLiteral("network");
    if (m_showsMesh) {
        m_card =
            new SettingsCard(QStringLiteral("Tailscale Magic DNS"),
                             QStringLiteral("Configure these endpoints using your Tailscale Machine Name. "
                                            "Example: ") +
                                 exampleUrl(),
                             icon, nullptr, this);
        buildMeshContent(emptyContent(m_card));
    } else {
        m_card = new SettingsCard(
            QStringLiteral("Gateway Connection"),
            QStringLiteral("Enter the Gateway's Tailscale Magic DNS URL to pair this device."), icon, nullptr,
            this);
        buildGatewayContent(emptyContent(m_card));
        showLanceDBStatus();
    }
    layout()->addWidget(m_card);
}

void EndpointsCard::buildMeshContent(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop);

    auto* detectLine = new QHBoxLayout;
    detectLine->addStretch(1);
    auto* detect = new QPushButton(QStringLiteral("Auto-Detect Ports"), content);
    detect->setObjectName(QStringLiteral("autoDetectPorts"));
    tintWithAccent(detect);
    connect(detect, &QPushButton::clicked, this, [this] { startDetached(m_bookkeeper.autoDetectPorts()); });
    detectLine->addWidget(detect);
    column->addLayout(detectLine);

    QWidget* rows = m_rows.makeLocalEndpointRows ? m_rows.makeLocalEndpointRows() : nullptr;
    if (rows) {
        rows->setParent(content);
        column->addWidget(rows);
    } else {
        for (const EndpointRowSpec& spec : localEndpointRowSpecs()) {
            column->addWidget(makeRow(spec, content));
        }
    }
}

void EndpointsCard::buildGatewayContent(QWidget* content) {
    const QList<EndpointRowSpec> specs = clientEndpointRowSpecs();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop);

    auto* gatewayLine = new QHBoxLayout;
    gatewayLine->setSpacing(0);
    QWidget* gatewayRow = makeRow(specs.first(), content);
    gatewayLine->addWidget(gatewayRow, 1, Qt::AlignVCenter);
    auto* again = new QPushButton(content);
    again->setObjectName(QStringLiteral("gatewayRowIconButton"));
    again->setFlat(true);
    // Flat: it shows no focus of its own.
    FocusFrame::showOn(again);
    again->setIcon(
        IconTable::icon(QStringLiteral("arrow.triangle.2.circlepath"), ThemeColors::textSecondary));
    // Like the button beside each of the Master's rows: probe the row again now.
    if (auto* row = qobject_cast<AdvancedEndpointRowView*>(gatewayRow)) {
        connect(again, &QPushButton::clicked, &row->model(), &EndpointRowModel::probe);
    }
    gatewayLine->addWidget(again, 0, Qt::AlignVCenter);
    gatewayLine->addSpacing(8);
    auto* configure = new QPushButton(QStringLiteral("Auto-Configure"), content);
    configure->setObjectName(QStringLiteral("autoConfigure"));
    connect(configure, &QPushButton::clicked, this,
            [this] { startDetached(m_bookkeeper.autoConfigureFromGateway()); });
    gatewayLine->addWidget(configure, 0, Qt::AlignVCenter);
    column->addLayout(gatewayLine);
    // What Auto-Configure did: the ports it wrote, or why it could not.
    m_autoConfigureReport = new QLabel(m_bookkeeper.autoConfigureReport(), content);
    m_autoConfigureReport->setObjectName(QStringLiteral("autoConfigureReport"));
    m_autoConfigureReport->setTextFormat(Qt::PlainText);
    m_autoConfigureReport->setWordWrap(true);
    m_autoConfigureReport->setFont(ThemeManager::captionFont());
    ThemeManager::setTextRole(m_autoConfigureReport, "secondary");
    m_autoConfigureReport->setVisible(!m_autoConfigureReport->text().isEmpty());
    column->addWidget(m_autoConfigureReport);

    auto* divider = new QFrame(content);
    divider->setFixedHeight(1);
    divider->setProperty("themeDivider", true);
    column->addWidget(divider);

    auto* status = new QVBoxLayout;
    status->setSpacing(12);
    auto* headingLine = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Daemons Status"), content);
    heading->setFont(ThemeManager::headlineFont());
    ThemeManager::setTextRole(heading, "primary");
    headingLine->addWidget(heading);
    headingLine->addStretch(1);
    status->addLayout(headingLine);
    for (qsizetype i = 1; i < specs.size(); ++i) {
        status->addWidget(makeRow(specs.at(i), content));
    }

    auto* lanceLine = new QHBoxLayout;
    auto* lance = new QLabel(QStringLiteral("LanceDB"), content);
    lance->setFont(ThemeManager::captionFont());
    ThemeManager::setTextRole(lance, "secondary");
    lanceLine->addWidget(lance);
    lanceLine->addStretch(1);
    auto* indicator = new QHBoxLayout;
    indicator->setSpacing(4);
    auto* dot = new StatusDot(content);
    m_lanceDBDot = dot;
    indicator->addWidget(dot, 0, Qt::AlignVCenter);
    m_lanceDBText = new QLabel(content);
    m_lanceDBText->setObjectName(QStringLiteral("lanceDBStatus"));
    m_lanceDBText->setFont(ThemeManager::font(TextStyle::caption2));
    ThemeManager::setTextRole(m_lanceDBText, "tertiary");
    indicator->addWidget(m_lanceDBText, 0, Qt::AlignVCenter);
    lanceLine->addLayout(indicator);
    status->addLayout(lanceLine);
    column->addLayout(status);
}

void EndpointsCard::showLanceDBStatus() {
    if (!m_lanceDBText) {
        return;
    }
    const QString text = m_runtime ? m_runtime->state().gateway.lanceDBStatus : RuntimeStatus::checking;
    m_lanceDBText->setText(text);
    static_cast<StatusDot*>(m_lanceDBDot)->setOnline(text == RuntimeStatus::online);
}
