#pragma once

// Events and stand-ins shared by the console's tests.

#include "core/AppError.h"
#include "core/AsyncOperationManager.h"
#include "core/Clock.h"
#include "core/EventBus.h"
#include "core/PollingCoordinator.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "providers/ProviderManager.h"
#include "console/ConsoleServices.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"
#include "support/FakeGateway.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace consoletest {

inline GatewayEvent event(GatewayEventType type, std::int64_t sequence, GatewayEventPayload payload = {},
                          std::string session = "s-1") {
    GatewayEvent e;
    e.sessionId = std::move(session);
    e.eventType = type;
    e.runtimeKind = RuntimeKind::claudeAgentSdk;
    e.payload = std::move(payload);
    e.sequence = sequence;
    e.createdAt = "2026-01-01T00:00:" + std::to_string(sequence);
    return e;
}

inline GatewayEventPayload textPayload(std::optional<std::string> text) {
    GatewayEventPayload p;
    p.text = std::move(text);
    return p;
}

// A REST seam that answers at once and records what it was asked.
class RecordingApi : public ConsoleGatewayApi {
public:
    std::vector<std::string> calls;
    bool fail = false;
    QString rootURL() const override { return QStringLiteral("http://127.0.0.1:9"); }
    QCoro::Task<void> sendMessage(std::string, std::string text) override {
        calls.push_back("send:" + text);
        maybeFail();
        co_return;
    }
    QCoro::Task<void> interruptSession(std::string) override {
        calls.push_back("interrupt");
        maybeFail();
        co_return;
    }
    QCoro::Task<void> resumeSession(std::string) override {
        calls.push_back("resume");
        maybeFail();
        co_return;
    }
    QCoro::Task<void> authorizeToolCall(std::string, std::string id, std::string action,
                                        std::string feedback) override {
        calls.push_back("authorize:" + id + ":" + action + ":" + feedback);
        maybeFail();
        co_return;
    }
    QCoro::Task<void> answerInteractivePrompt(std::string, std::string promptId,
                                              std::vector<InteractivePromptResponseItem> responses,
                                              bool cancelled) override {
        calls.push_back("answer:" + promptId + ":" + std::to_string(responses.size()) + ":" +
                        (cancelled ? "cancelled" : "answered"));
        maybeFail();
        co_return;
    }
    QCoro::Task<std::vector<GatewayArtifact>> listSessionArtifacts(std::string) override {
        calls.push_back("artifacts");
        std::vector<GatewayArtifact> list = artifacts; // a copy: co_return may move what it names
        co_return list;
    }
    QCoro::Task<SessionDetails> getSessionDetails(std::string) override {
        calls.push_back("details");
        co_return SessionDetails{};
    }
    QCoro::Task<std::vector<SlashCommand>> listSlashCommands(std::string, RuntimeKind) override {
        calls.push_back("commands");
        co_return std::vector<SlashCommand>{};
    }
    QCoro::Task<QByteArray> exportArtifact(std::string id) override {
        calls.push_back("export:" + id);
        QByteArray bytes = exported; // a copy: co_return may move what it names
        co_return bytes;
    }
    std::vector<GatewayArtifact> artifacts;
    QByteArray exported;

private:
    void maybeFail() const {
        if (fail) {
            throw AppError::make("GatewayClient", "Cannot connect to the local daemon.");
        }
    }
};

// The console's real REST seam: the runtime facade over the real gateway
// client, as a Client node pointed at a fake gateway. The facade's own
// resource-event sync is stopped once it has started, so the fake sees only
// what the console sends.
struct LoopbackGateway {
    QTemporaryDir dir;
    testsupport::FakeGateway gateway;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<GatewayClient> client;
    ManualClock clock;
    AsyncOperationManager operations;
    std::unique_ptr<PollingCoordinator> polling;
    EventBus bus;
    std::unique_ptr<ProviderManager> providers;
    std::unique_ptr<RuntimeController> controller;
    std::unique_ptr<RuntimeConsoleApi> api;

    LoopbackGateway() {
        using namespace std::chrono_literals;
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
        setEndpoint(gateway.rootUrl());
        // Limits no stall of a busy machine reaches: the fake answers on this
        // thread, and a request timed out while it answered would fail the
        // page or be sent again.
        client = std::make_unique<GatewayClient>(*prefs, GatewayTimeouts{30s, 60s, 60s, 120s});
        ProviderClientTimings providerLimits;
        providerLimits.plainGet = {60s, 60s};
        providerLimits.built = {60s, 60s};
        providers = std::make_unique<ProviderManager>(
            *client, *prefs, bus, clock, ProviderManagerServices{}, providerLimits,
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        polling = std::make_unique<PollingCoordinator>(clock, *prefs, operations);
        gateway.on("GET", "/api/v2/resource-events/latest-sequence",
                   testsupport::FakeReply::json(Json{{"sequence", 1}}));
        RuntimeController::Dependencies d;
        d.preferences = prefs.get();
        d.gateway = client.get();
        d.operations = &operations;
        d.polling = polling.get();
        d.bus = &bus;
        d.providerManager = providers.get();
        d.localGatewayState = [] { return GatewayState::Kind::running; };
        // A later endpoint change restarts the sync; it must not retry within a test.
        d.timings.reconnectInitial = 1h;
        d.timings.reconnectMax = 1h;
        controller = std::make_unique<RuntimeController>(d);
        polling->stop();
        gateway.waitForWebSockets(1);
        controller->resourceEventClient().close();
        testsupport::waitUntil([&] { return gateway.openWebSocketCount() == 0; });
        gateway.clearRequests();
        api = std::make_unique<RuntimeConsoleApi>(*controller);
    }
    void setEndpoint(const QString& endpoint) {
        prefs->setText(QString::fromLatin1(PrefKey::antigravityEndpoint), endpoint);
    }
};

} // namespace consoletest
