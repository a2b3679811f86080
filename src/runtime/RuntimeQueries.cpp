#include "runtime/RuntimeQueries.h"

#include "runtime/RuntimeController.h"

namespace {
GatewayClient::Call listWorkspacesCall() {
    GatewayClient::Call call;
    call.segments = {QStringLiteral("workspaces")};
    return call;
}
} // namespace

QCoro::Task<std::vector<WorkspaceDTO>> RuntimeQueries::listWorkspaces() {
    const QByteArray body = co_await m_repos.gateway->send(listWorkspacesCall());
    co_return wire::workspaceListFromJson(sjson::parse(std::string_view(body.constData(), std::size_t(body.size()))));
}
