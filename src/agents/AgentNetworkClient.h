#pragma once

// The client of the gateway's agent definitions (GET and POST "agents", PUT
// and DELETE "agents/<id>"). Requests go through the gateway client's one
// pipeline with this client's own time-outs; an answer with a status the
// operation does not accept fails with GatewayTransportError
// badServerResponse whose description is the gateway's "detail" text or
// "Request failed with status <code>". Transfer failures are
// GatewayTransportError too; bodies that do not decode are JsonDecodeError.
// Nothing is retried or logged. Main thread only.

#include "agents/AgentModels.h"
#include "gateway/GatewayClient.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <string>
#include <vector>

struct AgentClientTimings {
    GatewayClient::Limits plainGet{std::chrono::seconds(10), std::chrono::seconds(300)};
    GatewayClient::Limits built{std::chrono::seconds(60), std::chrono::seconds(300)};
};

class AgentNetworkClient {
public:
    explicit AgentNetworkClient(GatewayClient& gateway = GatewayClient::shared(), AgentClientTimings timings = {});

    QCoro::Task<std::vector<AgentDTO>> listAgents();
    // `body` must be a JSON object; a value JSON cannot carry fails before
    // anything is sent (JsonEncodeError).
    QCoro::Task<AgentDTO> createAgent(Json body);
    QCoro::Task<AgentDTO> updateAgent(std::string agentId, Json body);
    QCoro::Task<void> deleteAgent(std::string agentId);

private:
    // Built outside the coroutines: GCC 12 miscompiles Qt string literals in them.
    GatewayClient::Call listCall() const;
    GatewayClient::Call createCall(Json body) const;
    GatewayClient::Call updateCall(const std::string& agentId, Json body) const;
    GatewayClient::Call deleteCall(const std::string& agentId) const;
    GatewayClient::Call call(QByteArray method, const std::string* agentId, std::vector<int> accepted) const;

    GatewayClient& m_gateway;
    AgentClientTimings m_timings;
};
