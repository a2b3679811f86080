/*
 * Runs the gateway calls behind the prompt list and keeps the list, the selection, the filters and
 * the last error; the page listens to changed() and reads the state back. load() is the centre:
 * showing the page and refreshing start it, and a successful create or delete ends in it, so the
 * list is replaced only by a gateway answer. The model can be destroyed while a coroutine is
 * suspended, so code that touches members after a co_await first checks a QPointer to the model.
 */
#include "prompts/PromptStudioModel.h"

#include "core/DetachedTask.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QPointer>
#include <QString>

#include <algorithm>

namespace {
// Canonically equal spellings come out as the same bytes: an "e" followed by a combining acute
// accent (65 CC 81) becomes the single character C3 A9.
std::string composed(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}
} // namespace

PromptStudioModel::PromptStudioModel(RuntimeController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {}

bool PromptStudioModel::sameTag(const std::string& a, const std::string& b) {
    // The plain comparison comes first, so identical texts skip both normalisations.
    return a == b || composed(a) == composed(b);
}

std::vector<PromptDTO> PromptStudioModel::filteredPrompts(const std::vector<PromptDTO>& prompts,
                                                          bool favoritesOnly,
                                                          const std::optional<std::string>& tag) {
    std::vector<PromptDTO> out;
    for (const PromptDTO& p : prompts) {
        if (favoritesOnly && !p.isFavorite) {
            continue;
        }
        if (tag && std::none_of(p.tags.begin(), p.tags.end(),
                                [&](const std::string& t) { return sameTag(t, *tag); })) {
            continue;
        }
        out.push_back(p);
    }
    return out;
}

std::vector<std::string> PromptStudioModel::allTags(const std::vector<PromptDTO>& prompts) {
    // Compared and ordered in composed form; UTF-8 byte order is code-point order.
    std::vector<std::pair<std::string, std::string>> tags; // composed, as first seen
    for (const PromptDTO& p : prompts) {
        for (const std::string& t : p.tags) {
            std::string key = composed(t);
            if (std::none_of(tags.begin(), tags.end(), [&](const auto& e) { return e.first == key; })) {
                tags.emplace_back(std::move(key), t);
            }
        }
    }
    // Upper case sorts ahead of lower case: "Zeta" (5A) comes before "alpha" (61).
    std::stable_sort(tags.begin(), tags.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(tags.size());
    for (auto& e : tags) {
        out.push_back(std::move(e.second));
    }
    return out;
}

std::vector<PromptDTO> PromptStudioModel::filteredPrompts() const {
    return filteredPrompts(m_prompts, m_showFavoritesOnly, m_selectedTag);
}

std::vector<std::string> PromptStudioModel::allTags() const {
    return allTags(m_prompts);
}

std::optional<PromptDTO> PromptStudioModel::selectedPrompt() const {
    if (m_selectedPromptId) {
        for (const PromptDTO& p : m_prompts) {
            if (p.id == *m_selectedPromptId) {
                return p;
            }
        }
    }
    return std::nullopt;
}

void PromptStudioModel::selectPrompt(const std::optional<std::string>& id) {
    // Silent when nothing changes, so choosing the selected prompt again causes no redraw.
    if (m_selectedPromptId != id) {
        m_selectedPromptId = id;
        emit changed();
    }
}

void PromptStudioModel::setShowFavoritesOnly(bool on) {
    if (m_showFavoritesOnly != on) {
        m_showFavoritesOnly = on;
        emit changed();
    }
}

void PromptStudioModel::setSelectedTag(const std::optional<std::string>& tag) {
    if (m_selectedTag != tag) {
        m_selectedTag = tag;
        emit changed();
    }
}

void PromptStudioModel::setShowCreatePrompt(bool shown) {
    if (m_showCreatePrompt != shown) {
        m_showCreatePrompt = shown;
        emit changed();
    }
}

void PromptStudioModel::dismissError() {
    if (m_error) {
        m_error.reset();
        emit changed();
    }
}

// Only stores the error; the callers emit changed() afterwards, together with their other state.
void PromptStudioModel::fail(const std::string& prefix, const std::exception& e) {
    m_error = AppError::make(errorSource, prefix + describeException(e), ErrorSeverity::error, false);
}

void PromptStudioModel::pageShown() {
    startDetached(load(true));
}

void PromptStudioModel::pageHidden() {
    ++m_appearance;
}

QCoro::Task<void> PromptStudioModel::loadPrompts() {
    co_await load(false);
}

void PromptStudioModel::refresh() {
    startDetached(load(false));
}

QCoro::Task<void> PromptStudioModel::load(bool appearance) {
    const QPointer<PromptStudioModel> self(this);
    const std::uint64_t generation = m_appearance;
    m_isLoading = true;
    emit changed();
    std::optional<std::vector<PromptDTO>> answer;
    std::optional<std::string> failure;
    try {
        // The page's own read: left before the answer, it ends.
        auto listing = [this] {
            // QCoro tasks start running when they are called, so the owner has to stand around the
            // call itself. It is gone again before the co_await suspends.
            const GatewayRequestOwner owned(this);
            return m_controller.listPrompts();
        }();
        answer = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    // A load begun at m_appearance 3 finds 4 after one pageHidden() and drops its answer or
    // failure without an alert. Loads started with false keep their result even while the page is
    // hidden.
    if (appearance && generation != m_appearance) {
        // The page went away: this load ended with it.
        m_isLoading = false;
        emit changed();
        co_return;
    }
    if (answer) {
        m_prompts = std::move(*answer);
        m_loaded = true;
        m_loadFailure.reset();
        // Runs after the new list is in place, so a selected id that the list no longer holds is
        // dropped.
        if (m_selectedPromptId && !selectedPrompt()) {
            m_selectedPromptId.reset();
        }
    } else {
        m_error =
            AppError::make(errorSource, "Failed to fetch prompts: " + *failure, ErrorSeverity::error, false);
        // Once a load has succeeded, a failed reload raises only the alert and the older list
        // stays.
        if (!m_loaded) {
            m_loadFailure = m_error->message;
        }
    }
    m_isLoading = false;
    emit changed();
}

QCoro::Task<void> PromptStudioModel::createPrompt() {
    // One request at a time: a second press while it runs sends nothing.
    if (m_isCreating) {
        co_return;
    }
    const QPointer<PromptStudioModel> self(this);
    PromptCreateRequestDTO request;
    request.name = m_newPromptName;
    if (!m_newPromptContent.empty()) {
        request.initialContent = m_newPromptContent;
    }
    m_isCreating = true;
    emit changed();
    std::optional<PromptDTO> created;
    try {
        created = co_await m_controller.createPrompt(request);
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        fail("Failed to create prompt: ", e);
    }
    if (!self) {
        co_return;
    }
    m_isCreating = false;
    if (!created) {
        emit changed();
        co_return;
    }
    m_newPromptName.clear();
    m_newPromptContent.clear();
    m_showCreatePrompt = false;
    // Announced before the reload, so the sheet closes without waiting for it.
    emit changed();
    co_await load(false);
    if (!self) {
        co_return;
    }
    // Set after the reload, when the list can hold the new prompt. If that reload failed,
    // selectedPrompt() stays empty until a later load lists it.
    m_selectedPromptId = created->id;
    emit changed();
}

// The id comes by value: the coroutine keeps its own copy across the suspension, when the caller's
// string may be gone.
QCoro::Task<void> PromptStudioModel::deletePrompt(std::string id) {
    const QPointer<PromptStudioModel> self(this);
    bool deleted = false;
    try {
        co_await m_controller.deletePrompt(id);
        deleted = true;
    } catch (const std::exception& e) {
        if (self) {
            fail("Failed to delete prompt: ", e);
        }
    }
    if (!self) {
        co_return;
    }
    if (!deleted) {
        emit changed();
        co_return;
    }
    // Deselected before the reload, so the editor does not wait for it; deleting another prompt
    // leaves the selection alone.
    if (m_selectedPromptId == id) {
        m_selectedPromptId.reset();
    }
    emit changed();
    co_await load(false);
}
