#pragma once

// What the runtime model picker shows, worked out without any widget: the
// search over the shared model list, the sections by provider kind and the
// order inside them, the judged runtime and the chips, the count and section
// texts, the family colours, the row selection and the choice of content.
// Lists are given as indexes into the model list, so nothing is copied per
// keystroke.

#include "providers/ProviderModels.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace RuntimeModelPickerRules {

// The runtime the rows are judged against: the chip's when one is chosen,
// else the agent's.
AgentRuntimeKind judgedRuntime(std::optional<AgentRuntimeKind> filterRuntime,
                               AgentRuntimeKind selectedRuntime);

// The new chip choice after a press: "All" (none) always chooses "All"; a
// runtime chip chooses its runtime, or "All" when it was chosen already.
std::optional<AgentRuntimeKind> pressChip(std::optional<AgentRuntimeKind> current,
                                          std::optional<AgentRuntimeKind> chip);

// The models that match the search text, in list order. An empty text keeps
// every model; any other text (blanks too) is lower-cased and searched as a
// substring of the lower-cased name, model id, family and kind's wire value.
std::vector<std::size_t> filterModels(const std::vector<ModelDTO>& models, const QString& searchText);

struct Section {
    std::string providerKind;
    // Indexes into the model list: compatible with the judged runtime first,
    // then by name (localised, case-insensitive), ties in list order.
    std::vector<std::size_t> models;
};
// One section per provider kind in `filtered`, by the kind's raw text in
// code-point order.
std::vector<Section> groupModels(const std::vector<ModelDTO>& models,
                                 const std::vector<std::size_t>& filtered, AgentRuntimeKind judged);

// "0 models", "1 model", "2 models".
QString modelCountText(std::size_t count);
// The kind's display name for the ten known wire values, else the text with
// each word capitalised.
QString sectionTitle(const std::string& providerKind);
// The first letter of every word upper-case, the rest lower-case.
QString capitalised(const QString& text);

// The colour of a family equal (in lower case) to one of the six known ones;
// none means the theme's accent colour.
std::optional<QColor> familyColor(const std::string& family);

// The row is the chosen one: same model id and provider id (the kind plays no part).
bool isSelected(const ModelDTO& model, const std::string& selectedModelId,
                const std::string& selectedProviderId);
// The gateway's reason, shown only under an incompatible model for the judged runtime.
std::optional<std::string> reasonLine(const ModelDTO& model, AgentRuntimeKind judged);

enum class Content { loading, failed, noResults, list };
Content content(bool isLoading, bool sharedListEmpty, bool hasError, bool filteredEmpty);

} // namespace RuntimeModelPickerRules
