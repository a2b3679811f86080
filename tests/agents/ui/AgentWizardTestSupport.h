/*
 * Gives the agent page tests their data and a rig to run in. Each document helper fills a plain
 * struct and passes it through the gateway codec, so the JSON has the shape that the codec
 * defines. The rig opens its store while it is being built, and tests change that store through
 * the main context. Models take another path: publishing hands them to the provider source of the
 * base rig.
 */
#pragma once

// A runtime controller over the fake gateway, a real store in a temporary
// folder, and helpers that make gateway models and agent documents.

#include "agents/AgentModels.h"
#include "agents/ui/AgentBuilderViewModel.h"
#include "gateway/GatewayCoding.h"
#include "gateway/KnowledgeDocuments.h"
#include "gateway/SkillDocuments.h"
#include "gateway/WorkspaceDocuments.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/RuntimeFacadeRig.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace agentwizardtest {

// A chat model for both runtimes with tool support, available.
inline ModelDTO model(const std::string& providerKind, const std::string& modelId,
                      const std::string& displayName,
                      std::vector<std::string> runtimes = {"antigravity_sdk", "claude_agent_sdk"}) {
    ModelDTO m;
    // The id joins kind and model with a colon: "openai" and "gpt-4o" give "openai:gpt-4o", while
    // the provider id becomes "openai-1".
    m.id = providerKind + ":" + modelId;
    m.providerId = providerKind + "-1";
    m.providerKind = providerKind;
    m.modelId = modelId;
    m.displayName = displayName;
    m.supportsTools = true;
    m.compatibleRuntimes = std::move(runtimes);
    return m;
}

// The id is plain text rather than a QUuid, so a test can also send an agent whose id is no UUID.
inline Json agentDocument(const std::string& id, const std::string& name) {
    AgentDTO d;
    d.id = id;
    d.name = name;
    d.systemIdentity = "Be brief.";
    d.engine = "antigravity";
    d.modelId = "openai/gpt-4o";
    d.securityPolicy = "Read-Only";
    d.allowMcp = true;
    d.createdAt = "2026-12-13T10:00:00Z";
    d.updatedAt = "2026-12-13T10:00:00Z";
    return gatewaycoding::Codec<AgentDTO>::encode(d);
}

inline Json server(const std::string& id, const std::string& name) {
    MCPServerConfig s;
    s.id = id;
    s.name = name;
    s.transport = "stdio";
    s.createdAt = s.updatedAt = "2026-12-13T10:00:00Z";
    return gatewaycoding::Codec<MCPServerConfig>::encode(s);
}

inline Json skill(const std::string& id, const std::string& name) {
    SkillDefinition s;
    s.id = id;
    s.name = name;
    s.path = "/skills/" + id;
    return gatewaycoding::Codec<SkillDefinition>::encode(s);
}

inline Json document(const std::string& id, const std::string& sourceUri) {
    KnowledgeDocument d;
    d.id = id;
    d.sourceType = "file";
    d.sourceUri = sourceUri;
    d.status = "indexed";
    return gatewaycoding::Codec<KnowledgeDocument>::encode(d);
}

struct WizardRig : RuntimeFacadeRig {
    QTemporaryDir storeDir;
    // Declared after the folder because members are destroyed in reverse order: the container goes
    // before the folder it lives in is deleted.
    std::unique_ptr<ModelContainer> container = std::make_unique<ModelContainer>(storeDir.path());
    ModelContext& context() { return container->mainContext(); }
    void publish(std::vector<ModelDTO> models) { providers.publishModels(std::move(models)); }
};

} // namespace agentwizardtest
