#pragma once

// The runtime's access to the gateway's provider registry: every operation is
// the provider client's operation of the same name, arguments and errors
// unchanged. Registering gives the provider a new lowercase UUID here, so a
// caller never supplies one.

#include "providers/ProviderNetworkClient.h"
#include "runtime/Forwarding.h"

#include <optional>
#include <string>

class ProviderRepository {
public:
    explicit ProviderRepository(ProviderNetworkClient& client) : m_client(client) {}
    ProviderNetworkClient& client() const { return m_client; }

    CORVENAL_FORWARD(fetchProviders, m_client)
    CORVENAL_FORWARD(fetchModels, m_client)
    CORVENAL_FORWARD(deleteProvider, m_client)
    CORVENAL_FORWARD(healthcheck, m_client)
    CORVENAL_FORWARD(refreshModels, m_client)
    CORVENAL_FORWARD(pushLocalAPIKeys, m_client)

    QCoro::Task<ProviderDTO> registerProvider(std::string name, std::string kind, std::optional<std::string> baseUrl,
                                              std::optional<std::string> apiKey,
                                              std::optional<TextMap> customHeaders, bool isEnabled,
                                              bool isLocalOnly, std::optional<bool> isSystemManaged = {},
                                              std::optional<bool> advancedOverride = {});
    QCoro::Task<ProviderDTO> updateProvider(std::string providerId, std::optional<std::string> name = {},
                                            std::optional<std::string> baseUrl = {},
                                            std::optional<std::string> apiKey = {},
                                            std::optional<bool> isEnabled = {},
                                            std::optional<bool> isSystemManaged = {},
                                            std::optional<bool> advancedOverride = {});

private:
    ProviderNetworkClient& m_client;
};
