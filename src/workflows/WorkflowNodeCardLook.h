#pragma once

// What one node card shows, without widgets: the role's symbol and text, the
// subtitle, the run status text and the tint of text, border and shadow, from
// the node, the selection and the latest run.

#include "gateway/WorkflowDocuments.h"

#include <QString>

#include <optional>
#include <string>

// Colour roles; the card maps them to the theme's light and dark pairs.
enum class NodeCardTint { cyan, gray, orange, yellow, purple, green, red };

struct NodeCardLook {
    QString symbol;
    QString roleText;
    QString subtitle;
    std::optional<QString> statusText;
    NodeCardTint tint = NodeCardTint::gray;
    double borderWidth = 1.0;
    double shadowOpacity = 0.1;
    bool isSelected = false;
};

// The symbol of a role, shared with the node palette.
QString workflowRoleSymbol(AgentRole role);
// The run status of `nodeId`: none without a run or without an entry for it.
std::optional<WorkflowNodeStatus> workflowNodeStatus(const std::optional<WorkflowRun>& run,
                                                     const std::string& nodeId);
NodeCardLook nodeCardLook(const WorkflowNode& node, const std::optional<std::string>& selectedNodeId,
                          const std::optional<WorkflowRun>& run);
