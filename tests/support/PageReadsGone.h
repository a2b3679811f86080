#pragma once

// Pages left while the gateway holds every answer: the reads a page started
// end with it, so they hold none of the host's connections against what the
// next page asks. Header-only, for the tests that link the gateway client.

#include "core/StrictJson.h"
#include "gateway/GatewayClient.h"
#include "support/FakeGateway.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// With every answer held, opens a page again and again until their loads
// outnumber the host's connections (some wait for one), leaves them all at
// once, and expects nothing left waiting and the next section's read to go out
// and be answered within its limits. `loads` are the GET paths (rawPath) the
// page's load sends, each once.
inline void expectLeftPagesReleaseTheirReads(GatewayClient& client, FakeGateway& gateway,
                                             const std::vector<QByteArray>& loads, const PageOpener& open) {
    gateway.setFallback(FakeReply::hang());
    for (const QByteArray& path : loads) {
        gateway.on("GET", path, FakeReply::hang());
    }
    const std::size_t before = receivedOn(gateway, loads);
    std::vector<std::unique_ptr<QObject>> opened;
    while (opened.size() * loads.size() <= std::size_t(GatewayClient::kConnectionsPerHost)) {
        const std::uint64_t asked = requestsAsked(client);
        opened.push_back(open());
        ASSERT_TRUE(waitUntil([&] { return requestsAsked(client) > asked; })) << "the page asked nothing";
    }
    // The first loads reached the gateway and are held there; the rest wait.
    ASSERT_TRUE(waitUntil([&] {
        return receivedOn(gateway, loads) >= before + std::size_t(GatewayClient::kConnectionsPerHost) &&
               requestsWaitingAll(client) > 0;
    })) << opened.size()
        << " pages, " << requestsWaitingAll(client) << " waiting, " << receivedText(gateway);

    opened.clear();
    EXPECT_EQ(requestsWaitingAll(client), 0);

    gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json{{"ok", true}}));
    for (const bool longRunning : {false, true}) {
        auto next = client.get<Json>({QStringLiteral("telemetry")}, {}, longRunning);
        // A place still held by a read of a page that went would keep it
        // waiting for as long as the gateway holds that answer.
        ASSERT_TRUE(waitUntil([&] { return next.isReady(); })) << "the next read is still waiting";
        EXPECT_EQ(runTask(std::move(next)), (Json{{"ok", true}}));
    }
    EXPECT_EQ(requestsWaitingAll(client), 0);
}

} // namespace testsupport
