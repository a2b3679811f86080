#include "settings/LocalEndpointRowsView.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/FocusFrame.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "confignode/ConfigServer.h"
#include "daemons/LocalGatewayManager.h"
#include "runtime/RuntimeController.h"
#include "settings/AdvancedEndpointRowView.h"
#include "settings/EndpointRowModel.h"
#include "settings/LocalEndpointRows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

LocalEndpointRowsView::LocalEndpointRowsView(RuntimeController* runtime, Preferences& preferences,
                                             LocalGatewayManager* supervisor,
                                             ConfigServerEndpointFollower::Restart restartConfigServer,
                                             QWidget* parent, EndpointProber::Timeouts timeouts)
    : QWidget(parent), m_prefs(preferences), m_follower(preferences, std::move(restartConfigServer)) {
    setObjectName(QStringLiteral("localEndpointRows"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const EndpointRowSpec& spec : LocalEndpointRows::specs()) {
        auto* entry = new QWidget(this);
        entry->setObjectName(QStringLiteral("endpointEntry:") + spec.serviceId);
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* row = new AdvancedEndpointRowView(spec, runtime, preferences, supervisor, entry, timeouts);
        line->addWidget(row, 1);
        // Beside each row: probe it again now.
        auto* again = new QToolButton(entry);
        again->setObjectName(QStringLiteral("entryReprobeButton"));
        again->setAutoRaise(true);
        again->setIconSize(QSize(16, 16));
        again->setToolTip(QStringLiteral("Check again"));
        again->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:2px;background:transparent;}"));
        FocusFrame::showOn(again);
        m_reprobeButtons.append(again);
        connect(again, &QToolButton::clicked, &row->model(), &EndpointRowModel::probe);
        line->addWidget(again, 0, Qt::AlignVCenter);
        column->addWidget(entry);
        m_rows.append(row);
        m_entries.append(entry);
        if (spec.serviceId == QLatin1String(ServiceId::configServer)) {
            m_follower.followRow(&row->model());
        }
    }
    connect(&m_prefs, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::gatewayMode)) {
            applyMode();
        }
    });
    applyMode();
    applyColors();
}

void LocalEndpointRowsView::applyColors() {
    for (QToolButton* b : std::as_const(m_reprobeButtons)) {
        b->setIcon(
            IconTable::icon(QStringLiteral("arrow.triangle.2.circlepath"), ThemeColors::textSecondary));
    }
}

void LocalEndpointRowsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        applyColors();
    }
    QWidget::changeEvent(event);
}

LocalEndpointRowsView::~LocalEndpointRowsView() {
    // The rows go after this list's members: a typed config server port
    // still waiting applies now.
    for (AdvancedEndpointRowView* row : std::as_const(m_rows)) {
        row->model().endEdit();
    }
    m_follower.flush();
}

LocalEndpointRowsView* LocalEndpointRowsView::create(QWidget* parent) {
    return new LocalEndpointRowsView(
        &RuntimeController::shared(), Preferences::shared(), &LocalGatewayManager::shared(),
        [](qint64 port) { ConfigServer::shared().restart(port); }, parent);
}

AdvancedEndpointRowView* LocalEndpointRowsView::row(const QString& serviceId) const {
    for (AdvancedEndpointRowView* r : m_rows) {
        if (r->model().serviceId() == serviceId) {
            return r;
        }
    }
    return nullptr;
}

QWidget* LocalEndpointRowsView::entry(const QString& serviceId) const {
    const int i = static_cast<int>(std::distance(
        m_rows.begin(), std::find_if(m_rows.begin(), m_rows.end(), [&](AdvancedEndpointRowView* r) {
            return r->model().serviceId() == serviceId;
        })));
    return i < m_entries.size() ? m_entries[i] : nullptr;
}

void LocalEndpointRowsView::applyMode() {
    for (int i = 0; i < m_rows.size(); ++i) {
        // Disabled widgets draw in the palette's grey.
        m_entries[i]->setEnabled(!LocalEndpointRows::isDisabled(m_rows[i]->model().serviceId(), m_prefs));
    }
}
