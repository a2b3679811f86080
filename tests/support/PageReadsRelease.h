#pragma once

// Pages left while the gateway holds their loads: more of their reads than
// one host's connections, every page left (deleteLater, as a section switch
// does) before any answer. Each read ends with its page: those still waiting
// for a connection never go out, those out are aborted, every connection is
// free again at once, and the next read (or the next page's load) is
// answered. Header-only, for the tests that link the gateway client.

#include "core/StrictJson.h"
#include "gateway/GatewayClient.h"
#include "support/FakeGateway.h"
#include "support/RuntimeFacadeRig.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Opens one page (or the view model that owns its reads) as its section
// does, its loads under way; the page goes with the pointer.
using PageOpener = std::function<std::unique_ptr<QObject>()>;

inline int requestsWaitingAll(const GatewayClient& client) {
    return client.requestsWaiting(GatewayClient::Session::shortLived) +
           client.requestsWaiting(GatewayClient::Session::longLived);
}

// Requests asked of the client so far: handed over or waiting for a connection.
inline std::uint64_t requestsAsked(const GatewayClient& client) {
    return client.requestsSent(GatewayClient::Session::shortLived) +
           client.requestsSent(GatewayClient::Session::longLived) + std::uint64_t(requestsWaitingAll(client));
}

inline std::size_t receivedOn(const FakeGateway& gateway, const std::vector<QByteArray>& paths) {
    const auto& sent = gateway.requests();
    return std::size_t(std::count_if(sent.begin(), sent.end(), [&](const RecordedRequest& r) {
        return r.method == "GET" && std::find(paths.begin(), paths.end(), r.rawPath) != paths.end();
    }));
}

// What the fake received, one "METHOD path" a line, for a failure's message.
inline std::string receivedText(const FakeGateway& gateway) {
    std::string text = "received:";
    for (const RecordedRequest& r : gateway.requests()) {
        text += "\n  " + r.method.toStdString() + " " + r.rawPath.toStdString();
    }
    return text;
}

// With the page's `loads` (the GET paths, rawPath, it sends each once) held,
// opens pages until their loads outnumber the host's connections, leaves them
// all, and expects their reads gone with them and the host's connections
// free for the next reads.
inline void expectLeftPagesReleaseTheirReads(GatewayClient& client, FakeGateway& gateway,
                                             const std::vector<QByteArray>& loads, const PageOpener& open) {
    constexpr int kPlaces = GatewayClient::kConnectionsPerHost;
    // The held reads end only with their pages: a slow start of the pages
    // (the sanitizer on a busy machine) must not time one out, which would
    // hand its place to a read that should still be waiting.
    struct Limits {
        GatewayClient& client;
        GatewayTimeouts kept;
        ~Limits() { client.setTimeouts(kept); }
    } limits{client, client.timeouts()};
    client.setTimeouts(GatewayTimeouts{std::chrono::minutes(1), std::chrono::minutes(2), std::chrono::minutes(1),
                                       std::chrono::minutes(2)});
    for (const QByteArray& path : loads) {
        gateway.on("GET", path, FakeReply::hang());
    }
    const std::size_t before = receivedOn(gateway, loads);
    const int perPage = int(loads.size());
    const int pages = kPlaces / perPage + 1;
    std::vector<std::unique_ptr<QObject>> opened;
    for (int i = 0; i < pages; ++i) {
        const std::uint64_t asked = requestsAsked(client);
        opened.push_back(open());
        ASSERT_TRUE(waitUntil([&] { return requestsAsked(client) > asked; })) << "the page asked nothing";
    }
    // The host's connections are all taken; the rest wait in the client.
    ASSERT_TRUE(waitUntil([&] {
        return receivedOn(gateway, loads) == before + std::size_t(kPlaces) &&
               requestsWaitingAll(client) >= pages * perPage - kPlaces;
    })) << requestsWaitingAll(client)
        << " waiting, " << receivedText(gateway);

    std::vector<QPointer<QObject>> left;
    for (std::unique_ptr<QObject>& page : opened) {
        left.emplace_back(page.get());
        page.release()->deleteLater();
    }
    // As the window's loop would on its next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(std::all_of(left.begin(), left.end(), [](const QPointer<QObject>& p) { return p.isNull(); }));
    EXPECT_EQ(requestsWaitingAll(client), 0);

    // Every connection is free again: as many reads as the host takes go out
    // on each session and none stays waiting. (A place handed to a waiting
    // read of a page that goes in the same turn is given up on the next one.)
    const QByteArray probePath = "/api/v2/page-reads-probe";
    gateway.on("GET", probePath, FakeReply::hang());
    std::vector<QCoro::Task<QByteArray>> probes;
    for (const auto session : {GatewayClient::Session::shortLived, GatewayClient::Session::longLived}) {
        for (int i = 0; i < kPlaces; ++i) {
            GatewayClient::Call call;
            call.segments = {QStringLiteral("page-reads-probe")};
            call.session = session;
            probes.push_back(client.send(std::move(call)));
        }
    }
    // (Only the probes count: a write a page left behind goes on by design,
    // and may queue behind them.)
    EXPECT_TRUE(waitUntil([&] { return receivedOn(gateway, {probePath}) == std::size_t(2 * kPlaces); }))
        << requestsWaitingAll(client) << " waiting, " << receivedText(gateway);
    // What waited for a connection never went out.
    EXPECT_EQ(receivedOn(gateway, loads), before + std::size_t(kPlaces)) << receivedText(gateway);
    client.cancelAll();
    for (QCoro::Task<QByteArray>& probe : probes) {
        EXPECT_ANY_THROW(runTask(std::move(probe)));
    }

    // The next section's read is answered, on either session.
    gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json{{"ok", true}}));
    for (const bool longRunning : {false, true}) {
        auto next = client.get<Json>({QStringLiteral("telemetry")}, {}, longRunning);
        ASSERT_TRUE(waitUntil([&] { return next.isReady(); })) << "the next read is still waiting";
        EXPECT_EQ(runTask(std::move(next)), (Json{{"ok", true}}));
    }
}

// A page of a section over the runtime facade, with what the gateway answers
// once the slow phase is over.
struct PageReadsCase {
    const char* name;
    // The reads a page makes at once when it opens, each answered with
    // `answer` once the slow phase is over.
    std::vector<std::pair<QByteArray, Json>> reads;
    // Reads the page makes only once earlier ones are answered.
    std::vector<std::pair<QByteArray, Json>> later = {};
    // A page (or the model that lives and dies with it) with its load started.
    std::function<QObject*(RuntimeFacadeRig&)> open;
    // The load ended and shows what the gateway answered.
    std::function<bool(QObject&)> loaded;
};

inline void PrintTo(const PageReadsCase& c, std::ostream* os) {
    *os << c.name;
}

// The check above, then the next page opened is answered and shows it.
inline void expectLeftPagesReleaseTheirReads(RuntimeFacadeRig& rig, const PageReadsCase& c) {
    std::vector<QByteArray> loads;
    for (const auto& [path, answer] : c.reads) {
        loads.push_back(path);
    }
    expectLeftPagesReleaseTheirReads(rig.client, rig.gateway, loads,
                                     [&] { return std::unique_ptr<QObject>(c.open(rig)); });
    if (::testing::Test::HasFatalFailure()) {
        return;
    }

    for (const auto* reads : {&c.reads, &c.later}) {
        for (const auto& [path, answer] : *reads) {
            rig.gateway.on("GET", path, FakeReply::json(answer));
        }
    }
    QPointer<QObject> next(c.open(rig));
    EXPECT_TRUE(waitUntil([&] { return next && c.loaded(*next); }));
    delete next.data();
}

} // namespace testsupport
