#pragma once

// The runtime's access to the gateway's workspace registry and the gateway
// host's folder browser: the workspace client's operations, unchanged.

#include "runtime/Forwarding.h"
#include "workspaces/WorkspaceNetworkClient.h"

class WorkspaceRepository {
public:
    explicit WorkspaceRepository(WorkspaceNetworkClient& client) : m_client(client) {}
    WorkspaceNetworkClient& client() const { return m_client; }

    CORVENAL_FORWARD(createWorkspace, m_client)
    CORVENAL_FORWARD(deleteWorkspace, m_client)
    CORVENAL_FORWARD(validateWorkspace, m_client)
    CORVENAL_FORWARD(browseDirectory, m_client)
    CORVENAL_FORWARD(listWorkspaces, m_client)

private:
    WorkspaceNetworkClient& m_client;
};
