/*
 * Keeps the workspace list, validation results, remove confirmation and error alert of the hub,
 * and tells views about changes by signal. Loading, validating and removing are coroutines that
 * ask through m_controller, then write the answer into the members. Each copies m_alive before its
 * first wait and checks it afterwards, since the hub may be destroyed meanwhile; members may be
 * touched only once that check has passed. A successful removal and a workspace event both lead to
 * a fresh load, not to an edit of the list.
 */
#include "workspaces/ui/WorkspaceHubModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "core/DisplayFormat.h"
#include "core/ErrorText.h"
#include "core/IsoDateTime.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <exception>

namespace WorkspaceViewModes {
// Built at the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<WorkspaceViewMode>& allCases() {
    static const std::vector<WorkspaceViewMode> cases{WorkspaceViewMode::grid, WorkspaceViewMode::list};
    return cases;
}

QString rawValue(WorkspaceViewMode mode) {
    return mode == WorkspaceViewMode::grid ? QStringLiteral("grid") : QStringLiteral("list");
}

QString icon(WorkspaceViewMode mode) {
    return mode == WorkspaceViewMode::grid ? QStringLiteral("square.grid.2x2")
                                           : QStringLiteral("list.bullet");
}

QString accessibilityLabel(WorkspaceViewMode mode) {
    return mode == WorkspaceViewMode::grid ? QStringLiteral("Grid View") : QStringLiteral("List View");
}
} // namespace WorkspaceViewModes

WorkspaceHubModel::WorkspaceHubModel(RuntimeController& controller, Preferences& preferences, QObject* parent)
    : QObject(parent), m_controller(controller), m_preferences(preferences) {
    // isMaster() asks m_preferences each time, so there is no copy to update here; the signals
    // just make listeners ask again.
    connect(&m_preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::macOSNodeType)) {
            emit roleChanged();
            emit changed();
        }
    });
}

// Coroutines still waiting share this flag and can outlive the hub; false tells them to leave its
// members alone.
WorkspaceHubModel::~WorkspaceHubModel() {
    *m_alive = false;
}

// Keeps the last two parts: "/home/me/code/app" becomes "…/code/app". Empty parts are skipped, so
// a trailing slash changes nothing, and a path with fewer than two parts, such as "/srv", comes
// back whole.
QString WorkspaceHubModel::abbreviatedPath(const QString& path) {
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 2) {
        return path;
    }
    return QStringLiteral("\u2026/") + pieces.at(pieces.size() - 2) + QLatin1Char('/') + pieces.last();
}

// Text that doesn't parse as a timestamp is shown as it came.
QString WorkspaceHubModel::lastAccessText(const QString& text, const QDateTime& now) {
    if (const auto moment = IsoDateTime::parseWithFraction(text)) {
        return DisplayFormat::abbreviatedRelative(*moment, now);
    }
    return text;
}

QString WorkspaceHubModel::removeMessage(const std::string& name) {
    return QStringLiteral("Unregister \"") + QString::fromStdString(name) +
           QStringLiteral("\"? The files on disk will not be deleted.");
}

// The first match wins, so a disabled workspace says "Disabled" whatever its validation found, and
// one that doesn't exist says "Missing" even if it is also not valid. "Active" means that no
// validation result is filed yet.
WorkspaceStatus WorkspaceHubModel::workspaceStatus(const WorkspaceDTO& workspace) const {
    if (!workspace.isActive) {
        return {QStringLiteral("Disabled"), WorkspaceStatusTone::secondary};
    }
    if (const WorkspaceValidation* result = validationResult(workspace.id)) {
        if (!result->exists) {
            return {QStringLiteral("Missing"), WorkspaceStatusTone::error};
        }
        if (!result->isValid) {
            return {QStringLiteral("Invalid"), WorkspaceStatusTone::warning};
        }
        return {QStringLiteral("Valid"), WorkspaceStatusTone::success};
    }
    return {QStringLiteral("Active"), WorkspaceStatusTone::accent};
}

// Loading and failure take over the page just while there are no workspaces: with three listed, a
// reload or its failure still gives list. Loading is tested first, so a retry hides the earlier
// error, which stays set until a load succeeds.
WorkspaceHubContent WorkspaceHubModel::content() const {
    if (m_isLoading && m_workspaces.empty()) {
        return WorkspaceHubContent::loading;
    }
    if (m_lastError && m_workspaces.empty()) {
        return WorkspaceHubContent::failed;
    }
    return m_workspaces.empty() ? WorkspaceHubContent::empty : WorkspaceHubContent::list;
}

// The pointer leads into m_validationResults, so a later validation of the same id overwrites what
// it points at.
const WorkspaceValidation* WorkspaceHubModel::validationResult(const std::string& id) const {
    const auto it = m_validationResults.find(id);
    return it == m_validationResults.end() ? nullptr : &it->second;
}

void WorkspaceHubModel::setViewMode(WorkspaceViewMode mode) {
    if (mode != m_viewMode) {
        m_viewMode = mode;
        emit changed();
    }
}

bool WorkspaceHubModel::isMaster() const {
    return m_preferences.isMaster();
}

void WorkspaceHubModel::startLoad() {
    startDetached(loadWorkspaces());
}

QCoro::Task<void> WorkspaceHubModel::loadWorkspaces() {
    auto alive = m_alive;
    m_isLoading = true;
    emit changed();
    std::vector<WorkspaceDTO> loaded;
    // The failure is carried out of the catch block so that one check of the alive flag covers
    // both outcomes.
    std::exception_ptr failure;
    try {
        // The hub's own: a hub left before the answer ends it.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.queries().listWorkspaces();
        }();
        // The request owner ended with the lambda, so it is not held while this coroutine is
        // suspended and other code runs.
        loaded = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    // Overlapping loads are not serialised: the last to finish wins.
    m_isLoading = false;
    if (failure) {
        m_lastError = describeErrorText(failure);
    } else {
        m_workspaces = std::move(loaded);
        m_lastError.reset();
        // Sent once the new list is in place and the error cleared, so a listener reads the new
        // state.
        emit workspacesReplaced();
    }
    emit changed();
}

// The id goes in before the task starts, so the workspace counts as being validated at once;
// validate() takes it out on success and failure alike.
void WorkspaceHubModel::runValidation(const WorkspaceDTO& workspace) {
    m_validatingIds.insert(workspace.id);
    emit changed();
    startDetached(validate(workspace));
}

// Takes the workspace by value, because the caller's object may be gone when the answer comes. A
// failure leaves an earlier result filed, and workspaceStatus() goes on reporting it.
QCoro::Task<void> WorkspaceHubModel::validate(WorkspaceDTO workspace) {
    auto alive = m_alive;
    std::optional<WorkspaceValidation> result;
    std::exception_ptr failure;
    try {
        result = co_await m_controller.validateWorkspace(workspace.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    m_validatingIds.erase(workspace.id);
    if (failure) {
        // showError() emits changed(), which also announces the erased id.
        showError(QStringLiteral("Failed to validate workspace ") + QString::fromStdString(workspace.name) +
                  QStringLiteral(": ") + describeErrorText(failure));
        co_return;
    }
    // Filed under the workspace that was asked about, whatever id the answer names.
    m_validationResults[workspace.id] = std::move(*result);
    emit changed();
}

QCoro::Task<void> WorkspaceHubModel::removeWorkspace(WorkspaceDTO workspace) {
    auto alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await m_controller.deleteWorkspace(workspace.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (failure) {
        showError(QStringLiteral("Failed to remove workspace: ") + describeErrorText(failure));
        co_return;
    }
    // The removed workspace leaves m_workspaces when this listing arrives, not before.
    co_await loadWorkspaces();
}

void WorkspaceHubModel::handleRuntimeEvent(const AppRuntimeEvent& event) {
    if (const auto* change = event.as<AppRuntimeEvent::ResourceChanged>();
        change && change->resourceType == "workspace") {
        startLoad();
    }
}

void WorkspaceHubModel::requestRemove(const WorkspaceDTO& workspace) {
    m_deleteConfirmation = workspace;
    emit changed();
}

void WorkspaceHubModel::cancelRemove() {
    m_deleteConfirmation.reset();
    emit changed();
}

void WorkspaceHubModel::confirmRemove() {
    // Moving from an optional leaves it engaged, so the reset below is needed to close the
    // confirmation. A second confirm then finds nothing to remove.
    std::optional<WorkspaceDTO> workspace = std::move(m_deleteConfirmation);
    m_deleteConfirmation.reset();
    emit changed();
    if (workspace) {
        startDetached(removeWorkspace(std::move(*workspace)));
    }
}

void WorkspaceHubModel::dismissErrorAlert() {
    // The message stays; the next failure overwrites it.
    m_showErrorAlert = false;
    emit changed();
}

void WorkspaceHubModel::showError(QString message) {
    m_errorMessage = std::move(message);
    m_showErrorAlert = true;
    // Counts up even when the message is the same as before, so two equal failures in a row can be
    // told apart.
    ++m_errorSerial;
    emit changed();
}
