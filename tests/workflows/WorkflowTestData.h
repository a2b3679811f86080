/*
 * Builds nodes, definitions and runs with fixed field values, so a test spells out only what it
 * checks. The default definition and the run share the workflow id "wf-1", which ties one to the
 * other.
 */
#pragma once

// Small workflow documents for the editor model's tests.

#include "gateway/WorkflowDocuments.h"

#include <optional>
#include <string>
#include <vector>

namespace workflowtest {

inline WorkflowNode node(const std::string& id, std::vector<std::string> dependencies = {},
                         std::optional<TextMap> metadata = std::nullopt) {
    WorkflowNode n;
    n.id = id;
    n.title = "Step " + id;
    n.role = AgentRole::executor;
    n.runtimeKind = RuntimeKind::claudeAgentSdk;
    n.providerId = "ollama";
    n.modelId = "llama3";
    n.workspacePath = "/srv/work";
    n.promptTemplate = "Do " + id;
    n.dependencies = std::move(dependencies);
    // Without an argument the node has no metadata at all, which is not the same as an empty map.
    n.metadataJson = std::move(metadata);
    return n;
}

inline WorkflowDefinition definition(std::vector<WorkflowNode> nodes = {}) {
    WorkflowDefinition d;
    d.id = "wf-1";
    d.name = "Release notes";
    d.nodes = std::move(nodes);
    d.createdAt = "2026-12-01T10:00:00Z";
    d.updatedAt = "2026-12-01T10:00:00Z";
    return d;
}

inline WorkflowRun run(WorkflowRunStatus status, const std::string& id = "run-1") {
    WorkflowRun r;
    r.id = id;
    r.workflowId = "wf-1";
    r.status = status;
    return r;
}

} // namespace workflowtest
