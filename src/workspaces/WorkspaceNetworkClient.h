#pragma once

// The client of the gateway's workspace registry and of the gateway host's
// folder browser. Requests go through the gateway client's one pipeline
// (the id as one percent-encoded path segment, query values encoded) with
// this client's own time-outs. A status the operation does not accept fails
// with GatewayTransportError badServerResponse, whose description is the
// gateway's "detail" text or "Request failed with status <code>"; transfer
// failures are GatewayTransportError too, bodies that do not decode
// JsonDecodeError. Nothing is retried. Main thread only.

#include "gateway/GatewayClient.h"
#include "workspaces/WorkspaceModels.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct WorkspaceClientTimings {
    GatewayClient::Limits plainGet{std::chrono::seconds(10), std::chrono::seconds(300)};
    GatewayClient::Limits built{std::chrono::seconds(60), std::chrono::seconds(300)};
};

class WorkspaceNetworkClient {
public:
    explicit WorkspaceNetworkClient(GatewayClient& gateway = GatewayClient::shared(),
                                    WorkspaceClientTimings timings = {});

    QCoro::Task<std::vector<WorkspaceDTO>> listWorkspaces();
    // Sends the values unchanged; "description" is null when absent.
    QCoro::Task<WorkspaceDTO> createWorkspace(std::string name, std::string rootPath,
                                              std::optional<std::string> description, std::int64_t maxDepth);
    QCoro::Task<FileBrowserResponseDTO> browseDirectory(std::string path, bool includeFiles);
    QCoro::Task<WorkspaceValidation> validateWorkspace(std::string workspaceId);
    QCoro::Task<void> deleteWorkspace(std::string workspaceId);

private:
    // Built outside the coroutines: GCC 12 miscompiles Qt string literals in them.
    GatewayClient::Call listCall() const;
    GatewayClient::Call createCall(const std::string& name, const std::string& rootPath,
                                   const std::optional<std::string>& description, std::int64_t maxDepth) const;
    GatewayClient::Call browseCall(const std::string& path, bool includeFiles) const;
    GatewayClient::Call validateCall(const std::string& workspaceId) const;
    GatewayClient::Call deleteCall(const std::string& workspaceId) const;
    GatewayClient::Call call(QByteArray method, QStringList segments, std::vector<int> accepted) const;

    GatewayClient& m_gateway;
    WorkspaceClientTimings m_timings;
};
