#include "diagnostics/SystemHealthContent.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>

#include <unistd.h>

namespace SystemHealthContent {

namespace {
bool contains(const QString& lower, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (lower.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

// Any entry at the path counts, whatever its kind.
bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

QString servicePart(const std::optional<std::string>& value) {
    return value && *value == "ok" ? QStringLiteral("OK") : QStringLiteral("Failed");
}
} // namespace

const std::vector<DiagnosticTab>& tabs() {
    static const std::vector<DiagnosticTab> all = {
        DiagnosticTab::overview,  DiagnosticTab::networking, DiagnosticTab::providers,
        DiagnosticTab::gateway,   DiagnosticTab::python,     DiagnosticTab::liteLLM,
        DiagnosticTab::ollama,    DiagnosticTab::gpu,        DiagnosticTab::onDeviceAI,
        DiagnosticTab::tailscale,
    };
    return all;
}

QString tabTitle(DiagnosticTab tab) {
    switch (tab) {
    case DiagnosticTab::overview:
        return QStringLiteral("Overview");
    case DiagnosticTab::networking:
        return QStringLiteral("Networking");
    case DiagnosticTab::providers:
        return QStringLiteral("Providers");
    case DiagnosticTab::gateway:
        return QStringLiteral("Gateway");
    case DiagnosticTab::python:
        return QStringLiteral("Python");
    case DiagnosticTab::liteLLM:
        return QStringLiteral("LiteLLM");
    case DiagnosticTab::ollama:
        return QStringLiteral("Ollama");
    case DiagnosticTab::gpu:
        return QStringLiteral("GPU");
    case DiagnosticTab::onDeviceAI:
        return QStringLiteral("On-Device AI");
    case DiagnosticTab::tailscale:
        return QStringLiteral("Tailscale");
    }
    return {};
}

std::optional<DiagnosticTab> tabFromTitle(const QString& title) {
    for (DiagnosticTab tab : tabs()) {
        if (tabTitle(tab) == title) {
            return tab;
        }
    }
    return std::nullopt;
}

QString heading(DiagnosticTab tab) {
    return tabTitle(tab) + QStringLiteral(" Diagnostics");
}

std::vector<HealthCardContent> cards(DiagnosticTab tab, const SystemHealthStatuses& s) {
    const auto fixed = [](const char* title, const char* value, const char* icon) {
        return std::vector<HealthCardContent>{
            {QString::fromLatin1(title), QString::fromLatin1(value), QString::fromLatin1(icon)}};
    };
    switch (tab) {
    case DiagnosticTab::overview:
        return {
            {QStringLiteral("Python Environment"), s.python, QStringLiteral("terminal")},
            {QStringLiteral("UV Package Manager"), s.uv, QStringLiteral("shippingbox")},
            {QStringLiteral("Permissions"), s.permissions, QStringLiteral("lock.shield")},
            {QStringLiteral("Networking & Ports"), s.network, QStringLiteral("network")},
            {QStringLiteral("Provider Checks"), s.services, QStringLiteral("brain")},
        };
    case DiagnosticTab::networking:
        return fixed("Network Verification", "Not implemented", "network");
    case DiagnosticTab::providers:
        return fixed("Provider Verification", "Not implemented", "brain");
    case DiagnosticTab::gateway:
        return fixed("Gateway Verification", "Not implemented", "cpu");
    case DiagnosticTab::python:
        return fixed("Python Verification", "Not implemented", "terminal");
    case DiagnosticTab::liteLLM:
        return fixed("LiteLLM Verification", "Not implemented", "bolt.fill");
    case DiagnosticTab::ollama:
        return fixed("Ollama Verification", "Not implemented", "brain.head.profile");
    case DiagnosticTab::gpu:
        return fixed("GPU Verification", "Not checked", "memorychip");
    case DiagnosticTab::onDeviceAI:
        // A generic chip: the platform's own framework has no counterpart here.
        return fixed("On-Device AI Verification", "Unavailable", "cpu");
    case DiagnosticTab::tailscale:
        return fixed("Tailscale Verification", "Permission required",
                     "point.3.filled.connected.trianglepath.dotted");
    }
    return {};
}

QString cardAccessibleName(const HealthCardContent& card) {
    return card.title + QStringLiteral(" is ") + card.value;
}

HealthTone statusTone(const QString& status) {
    const QString lower = status.toLower();
    if (contains(lower, {"failed", "error", "missing"})) {
        return HealthTone::danger;
    }
    if (lower.contains(QLatin1String("ok"))) {
        return HealthTone::accent;
    }
    if (contains(lower,
                 {"checking", "not implemented", "not checked", "unavailable", "permission required"})) {
        return HealthTone::textSecondary;
    }
    return HealthTone::warning;
}

QString pythonStatus(const QString& home) {
    return exists(QDir(home).filePath(QStringLiteral(".brisvel_gateway_venv/bin/python3")))
               ? QStringLiteral("OK (Found venv)")
               : QStringLiteral("Missing venv");
}

QString uvStatus(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        if (exists(candidate)) {
            return QStringLiteral("OK (Found uv)");
        }
    }
    return QStringLiteral("Missing uv");
}

QString permissionsStatus(const QString& home) {
    // access() fails for a missing path, which counts as not writable.
    const QByteArray path = QFile::encodeName(QDir(home).filePath(QStringLiteral(".gemini")));
    return ::access(path.constData(), W_OK) == 0 ? QStringLiteral("OK (Writable)")
                                                 : QStringLiteral("Error (Read-only or Missing)");
}

QString servicesStatus(const std::optional<GatewayHealthResponse>& health) {
    if (!health) {
        return QStringLiteral("Gateway Offline");
    }
    const std::optional<std::string> none;
    const auto& services = health->services;
    return QStringLiteral("Ollama: ") + servicePart(services ? services->ollama : none) +
           QStringLiteral(" | LiteLLM: ") + servicePart(services ? services->litellm : none);
}

QCoro::Task<QString> portsStatus(std::vector<int> ports, std::chrono::milliseconds timeout) {
    for (const int port : ports) {
        bool connected = false;
        QTcpSocket socket;
        if (port > 0 && port <= 65535) {
            connected = co_await qCoro(socket).connectToHost(QHostAddress(QHostAddress::LocalHost),
                                                             quint16(port), QIODevice::ReadWrite, timeout);
        }
        if (!connected) {
            co_return QStringLiteral("Failed (port %1)").arg(port);
        }
        socket.abort();
    }
    co_return QStringLiteral("OK (Ports verified)");
}

} // namespace SystemHealthContent
