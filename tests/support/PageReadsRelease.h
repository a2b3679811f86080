#pragma once

// Pages left while the gateway is slow to answer their loads: more of their
// reads than one host's connections, every page left (deleteLater, as a
// section switch does) before any answer. Each read ends with its page: those
// still waiting for a connection never go out, those out are aborted, every
// connection is free again at once, and the next page's load is answered.
// Header-only, over RuntimeFacadeRig.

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
#include <functional>
#include <utility>
#include <vector>

namespace testsupport {

struct PageReadsCase {
    const char* name;
    // The reads a page makes at once when it opens, each answered with
    // `answer` once the slow phase is over.
    std::vector<std::pair<QByteArray, Json>> reads;
    // Reads the page makes only once earlier ones are answered.
    std::vector<std::pair<QByteArray, Json>> later = {};
    GatewayClient::Session session = GatewayClient::Session::shortLived;
    // A page (or the model that lives and dies with it) with its load started.
    std::function<QObject*(RuntimeFacadeRig&)> open;
    // The load ended and shows what the gateway answered.
    std::function<bool(QObject&)> loaded;
};

inline void PrintTo(const PageReadsCase& c, std::ostream* os) {
    *os << c.name;
}

inline std::size_t pageReadsCount(const RuntimeFacadeRig& rig, const PageReadsCase& c) {
    std::size_t n = 0;
    for (const auto& r : rig.facadeRequests()) {
        for (const auto& [path, answer] : c.reads) {
            n += r.method == "GET" && r.rawPath == path ? 1 : 0;
        }
    }
    return n;
}

inline void expectLeftPagesReleaseTheirReads(RuntimeFacadeRig& rig, const PageReadsCase& c) {
    constexpr int kPlaces = GatewayClient::kConnectionsPerHost;
    for (const auto& [path, answer] : c.reads) {
        rig.gateway.on("GET", path, FakeReply::hang());
    }
    const int perPage = int(c.reads.size());
    const int pages = kPlaces / perPage + 1;
    std::vector<QPointer<QObject>> opened;
    for (int i = 0; i < pages; ++i) {
        opened.emplace_back(c.open(rig));
    }
    // The host's connections are all taken; the rest wait in the client.
    ASSERT_TRUE(waitUntil([&] {
        return pageReadsCount(rig, c) == std::size_t(kPlaces) &&
               rig.client.requestsWaiting(c.session) == pages * perPage - kPlaces;
    })) << pageReadsCount(rig, c)
        << " reads seen, " << rig.client.requestsWaiting(c.session) << " waiting";

    for (const QPointer<QObject>& page : opened) {
        page->deleteLater();
    }
    // As the window's loop would on its next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(
        std::all_of(opened.begin(), opened.end(), [](const QPointer<QObject>& p) { return p.isNull(); }));
    EXPECT_EQ(rig.client.requestsWaiting(c.session), 0);

    // Every connection is free again: as many reads as the host takes go out
    // and none stays waiting. (A place handed to a waiting read of a page
    // that goes in the same turn is given up on the next one.)
    const QByteArray probePath = "/api/v2/page-reads-probe";
    rig.gateway.on("GET", probePath, FakeReply::hang());
    std::vector<QCoro::Task<QByteArray>> probes;
    for (int i = 0; i < kPlaces; ++i) {
        GatewayClient::Call call;
        call.segments = {QStringLiteral("page-reads-probe")};
        call.session = c.session;
        probes.push_back(rig.client.send(std::move(call)));
    }
    EXPECT_TRUE(waitUntil([&] {
        return rig.countOf("GET", probePath) == std::size_t(kPlaces) &&
               rig.client.requestsWaiting(c.session) == 0;
    }));
    // What waited for a connection never went out.
    EXPECT_EQ(pageReadsCount(rig, c), std::size_t(kPlaces));
    rig.client.cancelAll();
    for (QCoro::Task<QByteArray>& probe : probes) {
        EXPECT_ANY_THROW(runTask(std::move(probe)));
    }

    // The next page opened is answered.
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
