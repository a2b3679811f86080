#include "runtime/GatewayRepositories.h"

namespace {
QString segment(const std::string& text) { return QString::fromStdString(text); }

GatewayClient::Call postCall(QStringList segments, bool longRunning = false) {
    GatewayClient::Call call;
    call.method = "POST";
    call.segments = std::move(segments);
    call.session = longRunning ? GatewayClient::Session::longLived : GatewayClient::Session::shortLived;
    return call;
}

template <class B> QCoro::Task<TextMap> postForReplyMap(GatewayClient& client, GatewayClient::Call call, B body) {
    const QByteArray reply = co_await client.sendWithBody(std::move(call), body);
    co_return lenientTextMap(reply);
}
} // namespace

TextMap lenientTextMap(const QByteArray& body) {
    TextMap out;
    Json json;
    try {
        json = sjson::parse(std::string_view(body.constData(), std::size_t(body.size())));
    } catch (const std::exception&) {
        return out;
    }
    if (!json.is_object()) {
        return out;
    }
    for (const auto& [key, value] : json.items()) {
        if (value.is_string()) {
            out.emplace(key, value.get_ref<const std::string&>());
        }
    }
    return out;
}

// --- Sessions --------------------------------------------------------------------------

QCoro::Task<void> SessionRepository::deleteSession(const std::string& sessionId) {
    return m_client.deleteNoContent({QStringLiteral("sessions"), segment(sessionId)});
}

QCoro::Task<void> SessionRepository::deleteSessionReportingTransport(const std::string& sessionId) {
    GatewayClient::Call call;
    call.method = "DELETE";
    call.segments = {QStringLiteral("sessions"), segment(sessionId)};
    call.failures = GatewayClient::Failures::transport;
    call.limits = GatewayClient::Limits{std::chrono::seconds(60), std::chrono::seconds(60)};
    co_await m_client.send(std::move(call));
}

QCoro::Task<GatewaySessionDTO> SessionRepository::createSession(const SessionContext& context) {
    return m_client.post<GatewaySessionDTO>({QStringLiteral("sessions")}, context);
}

QCoro::Task<TextMap> SessionRepository::sendMessage(const std::string& sessionId, const std::string& message) {
    return postForReplyMap(m_client,
                           postCall({QStringLiteral("sessions"), segment(sessionId), QStringLiteral("messages")}, true),
                           GatewayClient::SendMessageRequest{message});
}

QCoro::Task<TextMap> SessionRepository::authorizeToolCall(const std::string& sessionId, const std::string& toolCallId,
                                                          const std::string& action, const std::string& feedback) {
    return postForReplyMap(m_client,
                           postCall({QStringLiteral("sessions"), segment(sessionId), QStringLiteral("authorize")}),
                           GatewayClient::AuthorizeRequest{toolCallId, action, feedback});
}

QCoro::Task<TextMap> SessionRepository::answerInteractivePrompt(
    const std::string& sessionId, const std::string& promptId,
    const std::vector<GatewayClient::InteractivePromptResponseItem>& responses, bool cancelled) {
    return postForReplyMap(m_client,
                           postCall({QStringLiteral("sessions"), segment(sessionId), QStringLiteral("answer")}),
                           GatewayClient::AnswerInteractivePromptRequest{promptId, responses, cancelled});
}

QCoro::Task<std::vector<GatewaySessionDTO>> SessionRepository::listSessions() {
    return m_client.get<std::vector<GatewaySessionDTO>>({QStringLiteral("sessions")});
}

// --- Memory, workflows, telemetry -------------------------------------------------------

QCoro::Task<gatewayclient::CreateRes> MemoryRepository::addRecord(const std::string& workspacePath,
                                                                  const std::string& scope, const std::string& scopeId,
                                                                  const std::string& content,
                                                                  const std::optional<TextMap>& metadata) {
    return m_client.post<gatewayclient::CreateRes>(
        {QStringLiteral("memory")}, GatewayClient::AddMemoryRequest{scope, scopeId, content, metadata}, false,
        {{QStringLiteral("workspace_path"), segment(workspacePath)}});
}

QCoro::Task<WorkflowDefinition> WorkflowRepository::saveWorkflow(const WorkflowDefinition& definition) {
    return m_client.post<WorkflowDefinition>({QStringLiteral("workflows")}, definition);
}

QCoro::Task<TelemetryDTO> TelemetryRepository::fetchTelemetry() {
    return m_client.get<TelemetryDTO>({QStringLiteral("telemetry")});
}
