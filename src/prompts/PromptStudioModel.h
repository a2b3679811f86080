#pragma once

// The prompt studio page's state and its gateway work, without widgets: the
// list of the last successful load, the selection, the favourites and tag
// filters, the new-prompt sheet's fields and the failure shown in the alert.

#include "core/AppError.h"
#include "gateway/PromptDocuments.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RuntimeController;

class PromptStudioModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* errorSource = "Prompts";

    explicit PromptStudioModel(RuntimeController& controller, QObject* parent = nullptr);

    // The listed prompts: favourites only when asked, then those carrying the
    // tag; the gateway's order kept.
    static std::vector<PromptDTO> filteredPrompts(const std::vector<PromptDTO>& prompts, bool favoritesOnly,
                                                  const std::optional<std::string>& tag);
    // Every tag once (canonically equal texts count as one), by code point.
    static std::vector<std::string> allTags(const std::vector<PromptDTO>& prompts);
    // Whole-text, case-sensitive equality after canonical composition (NFC).
    static bool sameTag(const std::string& a, const std::string& b);

    std::vector<PromptDTO> filteredPrompts() const;
    std::vector<std::string> allTags() const;

    const std::vector<PromptDTO>& prompts() const { return m_prompts; }
    // The selected prompt when the whole list holds it.
    std::optional<PromptDTO> selectedPrompt() const;
    const std::optional<std::string>& selectedPromptId() const { return m_selectedPromptId; }
    void selectPrompt(const std::optional<std::string>& id);
    bool isLoading() const { return m_isLoading; }
    // The last load's failure while no load has ever answered: the list is
    // unknown, not empty.
    const std::optional<std::string>& loadFailure() const { return m_loadFailure; }
    bool isCreating() const { return m_isCreating; }
    bool showFavoritesOnly() const { return m_showFavoritesOnly; }
    void setShowFavoritesOnly(bool on);
    const std::optional<std::string>& selectedTag() const { return m_selectedTag; }
    void setSelectedTag(const std::optional<std::string>& tag);
    bool isFiltering() const { return m_showFavoritesOnly || m_selectedTag.has_value(); }

    // The new-prompt sheet.
    bool showCreatePrompt() const { return m_showCreatePrompt; }
    void setShowCreatePrompt(bool shown);
    const std::string& newPromptName() const { return m_newPromptName; }
    void setNewPromptName(const std::string& name) { m_newPromptName = name; }
    const std::string& newPromptContent() const { return m_newPromptContent; }
    void setNewPromptContent(const std::string& content) { m_newPromptContent = content; }
    bool canCreate() const { return !m_newPromptName.empty() && !m_isCreating; }

    const std::optional<AppError>& error() const { return m_error; }
    void dismissError();

    // The page came into view: a load that its going away ends.
    void pageShown();
    void pageHidden();

    QCoro::Task<void> loadPrompts();
    // The refresh action and the editor's update callback: a load nobody waits for.
    void refresh();
    // Sends one create at a time; a press while one runs does nothing.
    QCoro::Task<void> createPrompt();
    QCoro::Task<void> deletePrompt(std::string id);

signals:
    void changed();

private:
    QCoro::Task<void> load(bool appearance);
    void fail(const std::string& prefix, const std::exception& e);

    RuntimeController& m_controller;
    std::vector<PromptDTO> m_prompts;
    std::optional<std::string> m_selectedPromptId;
    bool m_isLoading = false;
    bool m_loaded = false;
    std::optional<std::string> m_loadFailure;
    bool m_isCreating = false;
    bool m_showCreatePrompt = false;
    std::string m_newPromptName;
    std::string m_newPromptContent;
    bool m_showFavoritesOnly = false;
    std::optional<std::string> m_selectedTag;
    std::optional<AppError> m_error;
    // Bumped when the page goes away; an appearance load of an older value
    // drops its answer.
    std::uint64_t m_appearance = 0;
};
