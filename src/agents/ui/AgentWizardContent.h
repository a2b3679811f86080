#pragma once

// What the wizard's runtime-and-model and capabilities steps show, worked out
// without widgets: the compatible models, how many are hidden and their
// groups; the capability lists in identifier order; the memory status line.
// Recomputed on every redraw from the view model and the runtime state.

#include "agents/ui/AgentBuilderViewModel.h"
#include "providers/ProviderModels.h"

#include <QString>

#include <string>
#include <vector>

namespace AgentModelStepContent {

struct Group {
    std::string key;
    std::vector<const ModelDTO*> models;
};

struct Content {
    std::vector<const ModelDTO*> compatible;
    int hiddenModelCount = 0;
    std::vector<Group> groups;
};

// The pointers point into `available`.
Content build(const AgentBuilderViewModel& viewModel, const std::vector<ModelDTO>& available);

// Every letter that begins the text or follows a non-letter upper case, every
// other letter lower case: "litellm_proxy" gives "Litellm_Proxy".
std::string groupKey(const std::string& providerKind);

// The notice above the grid; empty when nothing is hidden.
QString hiddenNotice(int hiddenModelCount);
// The detail text of the empty state.
QString emptyStateDetail(int hiddenModelCount, PallexAgent::EngineType runtime);
// A row is selected when both the model id and the provider kind match.
bool isSelected(const AgentBuilderViewModel& viewModel, const ModelDTO& model);

} // namespace AgentModelStepContent

namespace AgentCapabilitiesContent {

// The table's identifiers by code point, case-sensitive, without locale rules.
std::vector<std::string> sortedIdentifiers(const AgentBuilderViewModel::NameTable& table);
// The table's name for the identifier, or the identifier itself.
std::string displayName(const AgentBuilderViewModel::NameTable& table, const std::string& id);

struct StatusLine {
    QString text;
    bool accent = false; // else the tertiary text colour
};
StatusLine memoryStatusLine(bool isLoadingMemory, bool hasMemoryError, qsizetype memoryCount,
                            bool enableMemory);

} // namespace AgentCapabilitiesContent

namespace AgentReviewContent {

// "Unnamed Agent" for an empty name (not trimmed).
QString nameLine(const std::string& agentName);
// "Antigravity SDK", or "Claude Agent SDK" for the other two engines.
QString runtimeLine(PallexAgent::EngineType engine);
QString memoryLine(bool enableMemory);
// The words of the flags that are on, in a fixed order, or "None".
QString capabilitiesLine(bool skills, bool mcp, bool standardTools, bool terminal, bool filesystem);
QString capabilitiesLine(const AgentBuilderViewModel& viewModel);
// The policy's raw text.
QString policyLine(PallexAgent::SecurityPolicy policy);
// The names of the selected identifiers the table holds, in the set's order;
// identifiers it does not hold are neither listed nor counted.
std::vector<std::string> selectedNames(const AgentBuilderViewModel::IdSet& selection,
                                       const AgentBuilderViewModel::NameTable& table);
QString countLine(std::size_t count);
// Whether the prompt block shows: not blank after trimming.
bool showsSystemPrompt(const std::string& systemIdentity);

} // namespace AgentReviewContent
