#include "workspaces/WorkspaceNetworkClient.h"

using namespace Qt::StringLiterals;

namespace {

QStringList workspacePath(const std::string& workspaceId, const char* action = nullptr) {
    QStringList segments{u"workspaces"_s, QString::fromStdString(workspaceId)};
    if (action) {
        segments << QString::fromLatin1(action);
    }
    return segments;
}

std::vector<int> successRange() {
    std::vector<int> out;
    for (int s = 200; s <= 299; ++s) {
        out.push_back(s);
    }
    return out;
}

} // namespace

WorkspaceNetworkClient::WorkspaceNetworkClient(GatewayClient& gateway, WorkspaceClientTimings timings)
    : m_gateway(gateway), m_timings(timings) {}

GatewayClient::Call WorkspaceNetworkClient::call(QByteArray method, QStringList segments,
                                                 std::vector<int> accepted) const {
    GatewayClient::Call c;
    c.method = std::move(method);
    c.segments = std::move(segments);
    c.limits = c.method == "GET" ? m_timings.plainGet : m_timings.built;
    c.failures = GatewayClient::Failures::transport;
    c.acceptedStatuses = std::move(accepted);
    return c;
}

GatewayClient::Call WorkspaceNetworkClient::listCall() const {
    return call("GET", QStringList{u"workspaces"_s}, {200});
}

GatewayClient::Call WorkspaceNetworkClient::createCall(const std::string& name, const std::string& rootPath,
                                                       const std::optional<std::string>& description,
                                                       std::int64_t maxDepth) const {
    GatewayClient::Call c = call("POST", QStringList{u"workspaces"_s}, successRange());
    Json body = Json::object();
    body["name"] = name;
    body["root_path"] = rootPath;
    body["description"] = description ? Json(*description) : Json(nullptr);
    body["max_depth"] = maxDepth;
    c.body = std::move(body);
    return c;
}

GatewayClient::Call WorkspaceNetworkClient::browseCall(const std::string& path, bool includeFiles) const {
    GatewayClient::Call c = call("GET", QStringList{u"workspaces"_s, u"browse"_s}, {200});
    c.query.emplace_back(u"path"_s, QString::fromStdString(path));
    c.query.emplace_back(u"include_files"_s, includeFiles ? u"true"_s : u"false"_s);
    return c;
}

GatewayClient::Call WorkspaceNetworkClient::validateCall(const std::string& workspaceId) const {
    return call("POST", workspacePath(workspaceId, "validate"), {200});
}

GatewayClient::Call WorkspaceNetworkClient::deleteCall(const std::string& workspaceId) const {
    return call("DELETE", workspacePath(workspaceId), {200});
}

QCoro::Task<std::vector<WorkspaceDTO>> WorkspaceNetworkClient::listWorkspaces() {
    const QByteArray body = co_await m_gateway.send(listCall());
    co_return wire::workspaceListFromJson(sjson::parse(std::string_view(body.constData(), std::size_t(body.size()))));
}

QCoro::Task<WorkspaceDTO> WorkspaceNetworkClient::createWorkspace(std::string name, std::string rootPath,
                                                                  std::optional<std::string> description,
                                                                  std::int64_t maxDepth) {
    const QByteArray answer = co_await m_gateway.send(createCall(name, rootPath, description, maxDepth));
    co_return gatewaycoding::decodeBody<WorkspaceDTO>(answer);
}

QCoro::Task<FileBrowserResponseDTO> WorkspaceNetworkClient::browseDirectory(std::string path, bool includeFiles) {
    const QByteArray answer = co_await m_gateway.send(browseCall(path, includeFiles));
    co_return gatewaycoding::decodeBody<FileBrowserResponseDTO>(answer);
}

QCoro::Task<WorkspaceValidation> WorkspaceNetworkClient::validateWorkspace(std::string workspaceId) {
    const QByteArray answer = co_await m_gateway.send(validateCall(workspaceId));
    co_return gatewaycoding::decodeBody<WorkspaceValidation>(answer);
}

QCoro::Task<void> WorkspaceNetworkClient::deleteWorkspace(std::string workspaceId) {
    co_await m_gateway.send(deleteCall(workspaceId));
}
