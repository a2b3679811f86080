// The per-request options of the pipeline: own time-outs, the accepted
// statuses and failures as GatewayTransportError.

#include "GatewayTestFixture.h"

using namespace gatewaytest;
using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::runTask;

namespace {

GatewayClient::Call transportCall(const char* segment) {
    GatewayClient::Call call;
    call.segments = QStringList{QString::fromLatin1(segment)};
    call.failures = GatewayClient::Failures::transport;
    return call;
}

GatewayTransportError transportErrorOf(std::exception_ptr e) {
    try {
        if (e) {
            std::rethrow_exception(e);
        }
        ADD_FAILURE() << "the call succeeded";
    } catch (const GatewayTransportError& err) {
        return err;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected failure: " << other.what();
    }
    return {GatewayTransportError::Code::networkFailure, "none"};
}

} // namespace

TEST_F(GatewayFixture, CallLimitsReplaceTheSessionTimeOuts) {
    gateway.on("GET", "/api/v2/slow", FakeReply::json(Json::object()).after(250ms));
    auto quick = transportCall("slow");
    quick.limits = GatewayClient::Limits{60ms, 60ms};
    EXPECT_EQ(transportErrorOf(failureOf(client->send(quick))).code(), GatewayTransportError::Code::timedOut);

    // The session's own 400 ms idle limit would end this one.
    client = std::make_unique<GatewayClient>(*prefs, shortIdleTimeouts());
    gateway.on("GET", "/api/v2/slow", FakeReply::json(Json::object()).after(700ms));
    auto patient = transportCall("slow");
    patient.limits = GatewayClient::Limits{60s, 60s};
    EXPECT_FALSE(failureOf(client->send(patient)));
}

TEST_F(GatewayFixture, TransportFailuresAndRefusedStatusesKeepTheirKind) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::vector<int> accepted;
        GatewayTransportError::Code code;
        std::string message;
    } cases[] = {
        {"detail", FakeReply::detail(404, "Nope"), {}, GatewayTransportError::Code::badServerResponse, "Nope"},
        {"no detail", FakeReply::raw("oops", 500), {}, GatewayTransportError::Code::badServerResponse,
         "Request failed with status 500"},
        {"2xx not accepted", FakeReply::empty(204), {200}, GatewayTransportError::Code::badServerResponse,
         "Request failed with status 204"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gateway.on("GET", "/api/v2/thing", k.reply);
        auto call = transportCall("thing");
        call.acceptedStatuses = k.accepted;
        const auto e = transportErrorOf(failureOf(client->send(call)));
        EXPECT_EQ(e.code(), k.code);
        EXPECT_EQ(e.description(), k.message);
    }
    gateway.on("GET", "/api/v2/thing", FakeReply::empty(204));
    auto accepted = transportCall("thing");
    accepted.acceptedStatuses = {200, 204};
    EXPECT_FALSE(failureOf(client->send(accepted)));

    setEndpoint(QStringLiteral("http://127.0.0.1:%1").arg(testsupport::freeLoopbackPort()));
    EXPECT_EQ(transportErrorOf(failureOf(client->send(transportCall("thing")))).code(),
              GatewayTransportError::Code::cannotConnectToHost);
}

TEST_F(GatewayFixture, AcceptedStatusesApplyToAppErrorsToo) {
    gateway.on("GET", "/api/v2/thing", FakeReply::json(Json::object(), 201));
    GatewayClient::Call call;
    call.segments = QStringList{QStringLiteral("thing")};
    call.acceptedStatuses = {200};
    EXPECT_EQ(appErrorOf(failureOf(client->send(call))).source, std::string(GatewayClient::kErrorSource));
}
