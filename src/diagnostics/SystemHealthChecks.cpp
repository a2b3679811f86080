#include "diagnostics/SystemHealthChecks.h"

#include "core/Constants.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "daemons/DaemonConfig.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QDir>
#include <QPointer>

SystemHealthChecks::Places SystemHealthChecks::defaultPlaces() {
    const QString home = QDir::homePath();
    return {home, DaemonConfig::forHome(home).uvCandidates};
}

SystemHealthChecks::SystemHealthChecks(RuntimeController& controller, Places places, QObject* parent)
    : QObject(parent), m_controller(controller), m_places(std::move(places)) {}

void SystemHealthChecks::cancel() {
    ++m_generation;
}

QCoro::Task<void> SystemHealthChecks::run() {
    const std::uint64_t generation = ++m_generation;
    const QPointer<SystemHealthChecks> self(this);
    const auto current = [&] { return self && generation == m_generation; };

    m_statuses = SystemHealthStatuses();
    m_statuses.python = SystemHealthContent::pythonStatus(m_places.home);
    m_statuses.uv = SystemHealthContent::uvStatus(m_places.uvCandidates);
    m_statuses.permissions = SystemHealthContent::permissionsStatus(m_places.home);
    emit changed();

    // Only a Master runs the gateway and the proxy on this machine.
    if (m_controller.nodeRole() == RuntimeNodeRole::master) {
        const qint64 stored = m_controller.preferences().integer(
            PrefKey::detectedPortKey(QString::fromLatin1(ServiceId::gateway)));
        const int gatewayPort =
            stored > 0 && stored <= 65535 ? static_cast<int>(stored) : Constants::kDefaultGatewayPort;
        const QString ports =
            co_await SystemHealthContent::portsStatus({gatewayPort, m_controller.detectedLiteLLMPort()});
        if (!current()) {
            co_return;
        }
        m_statuses.network = ports;
    } else {
        m_statuses.network = SystemHealthContent::portsNotChecked;
    }
    emit changed();

    std::optional<GatewayHealthResponse> health;
    try {
        // Asked after the ports check: marked here, where it starts, as the
        // page's own.
        auto asking = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.fetchSystemHealth();
        }();
        health = co_await std::move(asking);
    } catch (const std::exception&) {
        // Any failure reads "Gateway Offline"; the error itself is not shown.
    }
    if (!current()) {
        co_return;
    }
    m_statuses.services = SystemHealthContent::servicesStatus(health);
    emit changed();
}
