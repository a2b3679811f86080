#include "console/PromptAnswerState.h"

void PromptAnswerState::toggleOption(int questionIndex, const std::string& optionId, bool isMultiSelect) {
    std::set<std::string>& chosen = m_selected[questionIndex];
    const bool had = chosen.count(optionId) > 0;
    if (isMultiSelect) {
        if (had) {
            chosen.erase(optionId);
        } else {
            chosen.insert(optionId);
        }
    } else {
        chosen.clear();
        if (!had) {
            chosen.insert(optionId);
        }
    }
}

bool PromptAnswerState::isChosen(int questionIndex, const std::string& optionId) const {
    auto it = m_selected.find(questionIndex);
    return it != m_selected.end() && it->second.count(optionId) > 0;
}

InteractivePromptResponseItem PromptAnswerState::responseItem(int questionIndex) const {
    InteractivePromptResponseItem item;
    auto text = m_freeform.find(questionIndex);
    item.freeformResponse = text == m_freeform.end() ? std::string() : text->second;
    auto chosen = m_selected.find(questionIndex);
    if (chosen != m_selected.end() && !chosen->second.empty()) {
        item.selectedOptionIds = std::vector<std::string>(chosen->second.begin(), chosen->second.end());
        item.skipped = false;
    } else {
        item.skipped = item.freeformResponse.empty();
    }
    return item;
}

std::vector<InteractivePromptResponseItem> PromptAnswerState::responses() const {
    std::vector<InteractivePromptResponseItem> out;
    for (int i = 0; i < static_cast<int>(m_questions.size()); ++i) {
        out.push_back(responseItem(i));
    }
    return out;
}
