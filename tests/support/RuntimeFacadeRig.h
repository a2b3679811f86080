#pragma once

// A runtime controller as a Client node over a fake gateway, its own
// preferences, runner, bus and provider registry; polling stopped. Shared by
// the runtime's tests and the screens that read the runtime state.

#include "core/AsyncOperationManager.h"
#include "core/Clock.h"
#include "core/EventBus.h"
#include "core/PollingCoordinator.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "providers/ProviderManager.h"
#include "runtime/RuntimeController.h"
#include "support/FakeGateway.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

struct RuntimeFacadeRig {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("p.ini"))};
    testsupport::FakeGateway gateway;
    // Tens of seconds, not milliseconds: the fake answers on this thread, and
    // a stall of it (a first show() under the sanitizer on a busy machine)
    // must not time out a request that is already being answered.
    GatewayClient client{prefs, GatewayTimeouts{std::chrono::seconds(30), std::chrono::seconds(60),
                                                std::chrono::seconds(60), std::chrono::seconds(120)}};
    ManualClock clock;
    AsyncOperationManager ops;
    PollingCoordinator polling{clock, prefs, ops};
    EventBus bus;
    ProviderManager providers{
        client, prefs, bus, clock, {}, patientProviderClient(), [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        }};
    std::unique_ptr<RuntimeController> controller;

    // The product's retries, with limits as patient as the client's: a listing
    // timed out while the fake answered it would be sent again.
    static ProviderClientTimings patientProviderClient() {
        ProviderClientTimings t;
        t.plainGet = {std::chrono::seconds(60), std::chrono::seconds(60)};
        t.built = {std::chrono::seconds(60), std::chrono::seconds(60)};
        return t;
    }

    // The product's timings but for the dashboard's deadlines, which a busy
    // machine's stall could pass while the fake answers: a case about them
    // gives its own.
    static RuntimeTimings patientTimings() {
        RuntimeTimings t;
        t.gatewayDeadline = std::chrono::seconds(30);
        t.workspaceDeadline = std::chrono::seconds(30);
        return t;
    }

    explicit RuntimeFacadeRig(RuntimeTimings timings = patientTimings()) {
        prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
        prefs.setText(PrefKey::antigravityEndpoint, gateway.rootUrl());
        gateway.on("GET", "/api/v2/resource-events/latest-sequence",
                   testsupport::FakeReply::json(Json{{"sequence", 1}}));
        RuntimeController::Dependencies d;
        d.preferences = &prefs;
        d.gateway = &client;
        d.operations = &ops;
        d.polling = &polling;
        d.bus = &bus;
        d.providerManager = &providers;
        d.localGatewayState = [] { return GatewayState::Kind::running; };
        d.timings = timings;
        controller = std::make_unique<RuntimeController>(d);
        polling.stop();
    }

    // The requests of the facade's operations: the resource-event sync's own left out.
    std::vector<testsupport::RecordedRequest> facadeRequests() const {
        std::vector<testsupport::RecordedRequest> out;
        for (const auto& r : gateway.requests()) {
            if (!r.webSocket && !r.rawPath.startsWith("/api/v2/resource-events")) {
                out.push_back(r);
            }
        }
        return out;
    }

    // Every request the client handed over has reached the fake: none is still
    // on its way, as one may be a while on a busy machine. A count taken then
    // changes only by what is sent later.
    bool sentRequestsArrived() const {
        using S = GatewayClient::Session;
        std::size_t arrived = 0;
        for (const auto& r : gateway.requests()) {
            arrived += r.webSocket ? 0 : 1; // upgrades come through the streams, not the client
        }
        return client.requestsWaiting(S::shortLived) == 0 && client.requestsWaiting(S::longLived) == 0 &&
               client.requestsSent(S::shortLived) + client.requestsSent(S::longLived) == arrived;
    }

    // How many of those were `method` on exactly `rawPath`.
    std::size_t countOf(const QByteArray& method, const QByteArray& rawPath) const {
        std::size_t n = 0;
        for (const auto& r : facadeRequests()) {
            n += (r.method == method && r.rawPath == rawPath) ? 1 : 0;
        }
        return n;
    }

    // The last of those: the resource-event sync's requests may land after
    // the one a test caused.
    testsupport::RecordedRequest lastFacadeRequest() const {
        const auto requests = facadeRequests();
        if (requests.empty()) {
            ADD_FAILURE() << "no request reached the fake gateway";
            return {};
        }
        return requests.back();
    }
};
