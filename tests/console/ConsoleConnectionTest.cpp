#include "ConsoleTestSupport.h"
#include "console/GatewayConsoleViewModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace consoletest;
using namespace std::chrono_literals;
using T = GatewayEventType;

namespace {

Json frame(GatewayEventType type, std::int64_t sequence, const std::string& text = "t") {
    return wire::toJson(event(type, sequence, textPayload(text)));
}

// Scaled backoff: 80 ms doubling to 320 ms.
const ConsoleReconnectPolicy kQuick{80ms, 320ms};

struct ConnectionHarness {
    LoopbackGateway loop;
    InMemoryConsoleEventCache cache;
    std::unique_ptr<GatewayConsoleViewModel> vm;
    void make() { vm = std::make_unique<GatewayConsoleViewModel>("s-1", cache, *loop.api, kQuick); }
};

} // namespace

TEST(ConsoleConnection, ConnectsAfterTheCachedHistoryAndAppliesLiveFrames) {
    ConnectionHarness h;
    for (int s = 1; s <= 40; ++s) {
        h.cache.cacheEvent(event(T::userMessage, s));
    }
    h.make();
    h.vm->connectStream();
    EXPECT_FALSE(h.vm->isConnected()); // not before the handshake
    ASSERT_TRUE(h.loop.gateway.waitForWebSockets(1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isConnected(); }));
    EXPECT_EQ(h.loop.gateway.webSocketQueries().back(), QByteArray("/api/v1/ws/s-1?after_sequence=40"));
    h.loop.gateway.pushJson(frame(T::textDelta, 41, "A"));
    h.loop.gateway.pushJson(frame(T::textDelta, 42, "B"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->lastSequence() == 42; }));
    EXPECT_EQ(h.vm->events().size(), 41u);
    EXPECT_EQ(h.vm->events().back().payload.text, "AB");
    // Cached within a frame.
    EXPECT_TRUE(testsupport::waitUntil([&] { return h.cache.lastCachedSequence("s-1") == 42; }));
    // The two loads run once the stream is open.
    EXPECT_TRUE(h.loop.gateway.waitForRequests(3));
    h.vm->disconnectStream();
}

TEST(ConsoleConnection, DroppedStreamReconnectsWithGrowingDelayThatResetsOnHandshake) {
    ConnectionHarness h;
    h.make();
    h.vm->connectStream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isConnected(); }));
    h.loop.gateway.pushJson(frame(T::userMessage, 7));
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->lastSequence() == 7; }));

    h.loop.gateway.closeWebSockets(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isReconnecting(); }));
    EXPECT_FALSE(h.vm->isConnected());
    EXPECT_TRUE(h.vm->disconnectReason());
    EXPECT_EQ(h.vm->nextReconnectDelay(), 160ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isConnected(); }));
    EXPECT_FALSE(h.vm->isReconnecting());
    EXPECT_EQ(h.vm->nextReconnectDelay(), 80ms);
    EXPECT_EQ(h.loop.gateway.webSocketQueries().back(), QByteArray("/api/v1/ws/s-1?after_sequence=7"));
    h.vm->disconnectStream();
}

TEST(ConsoleConnection, DisconnectDuringTheReconnectWaitCancelsIt) {
    ConnectionHarness h;
    h.make();
    h.vm->connectStream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isConnected(); }));
    h.loop.gateway.closeWebSockets();
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isReconnecting(); }));
    h.vm->disconnectStream();
    EXPECT_FALSE(h.vm->isReconnecting());
    testsupport::spin(250ms);
    EXPECT_EQ(h.loop.gateway.webSocketQueries().size(), 1u);
    EXPECT_FALSE(h.vm->isConnected());
}

TEST(ConsoleConnection, ConnectDuringTheWaitOrTwiceLeavesOneLiveConnection) {
    ConnectionHarness h;
    h.make();
    h.vm->connectStream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isConnected(); }));
    h.loop.gateway.closeWebSockets();
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isReconnecting(); }));
    // The view comes back on screen while the reconnect is scheduled.
    h.vm->connectStream();
    h.vm->connectStream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isConnected(); }));
    testsupport::spin(250ms); // past the cancelled reconnect
    // The second open may drop the first before its upgrade went out.
    EXPECT_GE(h.loop.gateway.webSocketQueries().size(), 2u);
    EXPECT_LE(h.loop.gateway.webSocketQueries().size(), 3u);
    // A dropped socket's close reaches the fake through the event loop.
    EXPECT_TRUE(testsupport::waitUntil([&] { return h.loop.gateway.openWebSocketCount() <= 1; }));
    // A frame pushed to every socket the fake still holds is applied once.
    h.loop.gateway.pushJson(frame(T::userMessage, 3));
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->lastSequence() == 3; }));
    testsupport::spin(50ms);
    EXPECT_EQ(h.vm->events().size(), 1u);
    h.vm->disconnectStream();
}

TEST(ConsoleConnection, PlaceholderEndpointIsDisconnectedWithItsReasonAndRetried) {
    ConnectionHarness h;
    h.loop.setEndpoint(QString()); // a Client node without an endpoint
    h.make();
    h.vm->connectStream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->isReconnecting(); }));
    EXPECT_FALSE(h.vm->isConnected());
    ASSERT_TRUE(h.vm->disconnectReason());
    EXPECT_EQ(*h.vm->disconnectReason(), QStringLiteral("Invalid websocket url or client missing endpoint"));
    // Retried, with the delay growing, never reported as connected.
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.vm->nextReconnectDelay() == 320ms; }, 30s));
    EXPECT_FALSE(h.vm->isConnected());
    h.vm->disconnectStream();
}

TEST(ConsoleConnection, ReconnectDelayDoublesFromTwoSecondsUpToThirty) {
    const ConsoleReconnectPolicy policy;
    std::vector<std::chrono::milliseconds> waits{policy.initialDelay};
    while (waits.size() < 7) {
        waits.push_back(policy.after(waits.back()));
    }
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 30s, 30s, 30s}));
}

TEST(ConsoleConnection, RetriesThatKeepFailingStayAtTheCap) {
    ConnectionHarness h;
    h.loop.setEndpoint(QString());
    h.make();
    std::vector<std::chrono::milliseconds> next;
    // Sampled as each scheduled retry starts: the wait the one after it gets.
    bool wasReconnecting = false;
    QObject::connect(h.vm.get(), &GatewayConsoleViewModel::connectionChanged, [&] {
        if (!h.vm->isReconnecting() && wasReconnecting) {
            next.push_back(h.vm->nextReconnectDelay());
        }
        wasReconnecting = h.vm->isReconnecting();
    });
    h.vm->connectStream();
    ASSERT_TRUE(testsupport::waitUntil([&] { return next.size() >= 5; }, 30s));
    h.vm->disconnectStream();
    next.resize(5);
    EXPECT_EQ(next, (std::vector<std::chrono::milliseconds>{160ms, 320ms, 320ms, 320ms, 320ms}));
}
