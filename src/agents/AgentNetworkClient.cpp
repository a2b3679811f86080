#include "agents/AgentNetworkClient.h"

#include "gateway/BackgroundDecode.h"

using namespace Qt::StringLiterals;

namespace {

void requireObject(const Json& body) {
    if (!body.is_object()) {
        throw JsonEncodeError("An agent request body must be a JSON object.");
    }
}

std::vector<int> statusRange(int first, int last) {
    std::vector<int> out;
    for (int s = first; s <= last; ++s) {
        out.push_back(s);
    }
    return out;
}

} // namespace

AgentNetworkClient::AgentNetworkClient(GatewayClient& gateway, AgentClientTimings timings)
    : m_gateway(gateway), m_timings(timings) {}

GatewayClient::Call AgentNetworkClient::call(QByteArray method, const std::string* agentId,
                                             std::vector<int> accepted) const {
    GatewayClient::Call c;
    c.method = std::move(method);
    c.segments = QStringList{u"agents"_s};
    if (agentId) {
        c.segments << QString::fromStdString(*agentId);
    }
    c.limits = c.method == "GET" ? m_timings.plainGet : m_timings.built;
    c.failures = GatewayClient::Failures::transport;
    c.acceptedStatuses = std::move(accepted);
    return c;
}

GatewayClient::Call AgentNetworkClient::listCall() const {
    return call("GET", nullptr, {200});
}

GatewayClient::Call AgentNetworkClient::createCall(Json body) const {
    requireObject(body);
    GatewayClient::Call c = call("POST", nullptr, statusRange(200, 299));
    c.body = std::move(body);
    return c;
}

GatewayClient::Call AgentNetworkClient::updateCall(const std::string& agentId, Json body) const {
    requireObject(body);
    GatewayClient::Call c = call("PUT", &agentId, {200});
    c.body = std::move(body);
    return c;
}

GatewayClient::Call AgentNetworkClient::deleteCall(const std::string& agentId) const {
    return call("DELETE", &agentId, {200});
}

QCoro::Task<std::vector<AgentDTO>> AgentNetworkClient::listAgents() {
    QByteArray body = co_await m_gateway.send(listCall());
    AgentsResponse answer = co_await gatewaycoding::decodeBodyOffThread<AgentsResponse>(std::move(body));
    co_return std::move(answer.agents);
}

QCoro::Task<AgentDTO> AgentNetworkClient::createAgent(Json body) {
    const QByteArray answer = co_await m_gateway.send(createCall(std::move(body)));
    co_return gatewaycoding::decodeBody<AgentDTO>(answer);
}

QCoro::Task<AgentDTO> AgentNetworkClient::updateAgent(std::string agentId, Json body) {
    const QByteArray answer = co_await m_gateway.send(updateCall(agentId, std::move(body)));
    co_return gatewaycoding::decodeBody<AgentDTO>(answer);
}

QCoro::Task<void> AgentNetworkClient::deleteAgent(std::string agentId) {
    co_await m_gateway.send(deleteCall(agentId));
}
