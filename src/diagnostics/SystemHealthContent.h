#pragma once

// The system-health panel's rules without widgets: its ten tabs, the cards of
// each, the colour of a status text, and the local checks of the Overview tab.
// Every check takes its paths and ports as arguments, so a test puts
// temporary folders and loopback listeners in place of the real ones.

#include "gateway/GatewayHealth.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <vector>

enum class DiagnosticTab {
    overview,
    networking,
    providers,
    gateway,
    python,
    liteLLM,
    ollama,
    gpu,
    onDeviceAI,
    tailscale
};

// Which colour token a status text is drawn in; the panel resolves it.
enum class HealthTone { accent, textSecondary, danger, warning };

struct HealthCardContent {
    QString title;
    QString value;
    QString icon;
    bool operator==(const HealthCardContent&) const = default;
};

// The five statuses the Overview tab shows.
struct SystemHealthStatuses {
    QString python = QStringLiteral("Checking...");
    QString uv = QStringLiteral("Checking...");
    QString permissions = QStringLiteral("Checking...");
    QString network = QStringLiteral("Checking...");
    QString services = QStringLiteral("Checking...");
    bool operator==(const SystemHealthStatuses&) const = default;
};

namespace SystemHealthContent {

inline constexpr std::chrono::milliseconds portTimeout{500};

// Every tab in list order.
const std::vector<DiagnosticTab>& tabs();
QString tabTitle(DiagnosticTab tab);
// Only the ten exact titles.
std::optional<DiagnosticTab> tabFromTitle(const QString& title);
// "Overview Diagnostics".
QString heading(DiagnosticTab tab);

// The Overview's five cards, or the one fixed card of any other tab.
std::vector<HealthCardContent> cards(DiagnosticTab tab, const SystemHealthStatuses& statuses);
// "Python Environment is OK (Found venv)".
QString cardAccessibleName(const HealthCardContent& card);

// A failure word wins over "ok", so a half-failed "Ollama: OK | LiteLLM:
// Failed" is not drawn as healthy; then "ok", then the not-checked texts;
// anything else is a warning.
HealthTone statusTone(const QString& status);

// The checks, each giving its status text. `home` is the user's home folder.
QString pythonStatus(const QString& home);
// The first of `candidates` that exists: the supervisor's own list in use.
QString uvStatus(const QStringList& candidates);
QString permissionsStatus(const QString& home);
// The services part of the gateway's health document; nothing: the request failed.
QString servicesStatus(const std::optional<GatewayHealthResponse>& health);
// Connects to 127.0.0.1 on each port in turn: "OK (Ports verified)" when all
// answer, else "Failed (port N)" for the first that does not.
QCoro::Task<QString> portsStatus(std::vector<int> ports, std::chrono::milliseconds timeout = portTimeout);
// A Client checks no ports of its own.
inline const QString portsNotChecked = QStringLiteral("Not checked");

} // namespace SystemHealthContent
