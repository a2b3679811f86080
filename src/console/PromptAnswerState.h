#pragma once

// The choices made on an agent's question card, and the answers built from
// them: one response per question, in question order.

#include "console/ConsoleServices.h"
#include "gateway/GatewayEvent.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class PromptAnswerState {
public:
    explicit PromptAnswerState(std::vector<InteractiveQuestion> questions)
        : m_questions(std::move(questions)) {}

    const std::vector<InteractiveQuestion>& questions() const { return m_questions; }
    // Multi-select adds or removes; single-select makes it the only choice, or clears it when chosen again.
    void toggleOption(int questionIndex, const std::string& optionId, bool isMultiSelect);
    bool isChosen(int questionIndex, const std::string& optionId) const;
    void setFreeform(int questionIndex, std::string text) { m_freeform[questionIndex] = std::move(text); }
    InteractivePromptResponseItem responseItem(int questionIndex) const;
    std::vector<InteractivePromptResponseItem> responses() const;

private:
    std::vector<InteractiveQuestion> m_questions;
    std::map<int, std::set<std::string>> m_selected;
    std::map<int, std::string> m_freeform;
};
