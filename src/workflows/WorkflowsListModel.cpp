#include "workflows/WorkflowsListModel.h"

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/Clock.h"
#include "gateway/GatewayClient.h"
#include "gateway/GatewayUuid.h"
#include "runtime/RuntimeController.h"

#include <QPointer>
#include <QUuid>

WorkflowsListModel::WorkflowsListModel(RuntimeController& controller, Clock& clock, QObject* parent)
    : QObject(parent), m_controller(controller), m_clock(clock) {}

WorkflowDefinition WorkflowsListModel::newDefinition(const std::string& name, const std::string& description,
                                                     const QDateTime& now) {
    WorkflowDefinition d;
    d.id = gatewayUuidText(QUuid::createUuid());
    d.name = name;
    if (!description.empty()) {
        d.description = description;
    }
    const std::string stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
    d.createdAt = stamp;
    d.updatedAt = stamp;
    return d;
}

void WorkflowsListModel::setShowCreateSheet(bool shown) {
    if (shown && !m_showCreateSheet) {
        ++m_sheetSerial;
    }
    m_showCreateSheet = shown;
    emit changed();
}

void WorkflowsListModel::setNewWorkflowName(std::string name) {
    m_newWorkflowName = std::move(name);
    emit changed();
}

void WorkflowsListModel::setNewWorkflowDescription(std::string description) {
    m_newWorkflowDescription = std::move(description);
    emit changed();
}

void WorkflowsListModel::dismissFetchError() {
    m_showFetchErrorAlert = false;
    emit changed();
}

void WorkflowsListModel::resetForm() {
    m_newWorkflowName.clear();
    m_newWorkflowDescription.clear();
    m_errorMessage.reset();
    m_showCreateSheet = false;
    emit changed();
}

QCoro::Task<void> WorkflowsListModel::fetchWorkflows() {
    const QPointer<WorkflowsListModel> self(this);
    std::optional<std::vector<WorkflowDefinition>> fetched;
    std::string failure;
    ++m_fetchesRunning;
    m_isLoading = true;
    emit changed();
    try {
        // The page's own: a page left before the answer ends it.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.listWorkflows();
        }();
        fetched = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    m_isLoading = --m_fetchesRunning > 0;
    m_lastFetchFailed = !fetched;
    if (fetched) {
        m_workflows = std::move(*fetched);
    } else {
        // The list shown stays.
        m_fetchErrorMessage = "Failed to fetch workflows: " + failure;
        m_showFetchErrorAlert = true;
        ++m_fetchErrorSerial;
    }
    emit changed();
}

QCoro::Task<void> WorkflowsListModel::createWorkflow() {
    if (!canCreate()) {
        co_return;
    }
    const QPointer<WorkflowsListModel> self(this);
    const std::uint64_t sheet = m_sheetSerial;
    m_isCreating = true;
    m_errorMessage.reset();
    emit changed();
    const WorkflowDefinition body = newDefinition(m_newWorkflowName, m_newWorkflowDescription, m_clock.now());
    std::optional<WorkflowDefinition> created;
    std::string failure;
    try {
        created = co_await m_controller.saveWorkflow(body);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    m_isCreating = false;
    // The sheet was closed (Cancel) and maybe opened again since: what is in
    // it now is the user's next workflow, not this one's.
    const bool sameSheet = sheet == m_sheetSerial;
    if (created) {
        // The gateway's copy, without a fetch; the new workflow is not opened.
        m_workflows.push_back(std::move(*created));
        if (sameSheet) {
            resetForm();
        } else {
            emit changed();
        }
        co_return;
    }
    if (sameSheet) {
        m_errorMessage = "Failed to create workflow: " + failure;
    } else {
        AppLogger::shared().error("Failed to create workflow: " + failure, "Workflows");
    }
    emit changed();
}
