#include "workflows/WorkflowStudioViewModel.h"

#include "core/AppError.h"
#include "gateway/GatewayClient.h"
#include "gateway/GatewayUuid.h"
#include "runtime/RuntimeController.h"
#include "workflows/NodePositionText.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

WorkflowStudioViewModel::WorkflowStudioViewModel(RuntimeController& client, WorkflowDefinition definition,
                                                 QObject* parent, std::chrono::milliseconds pollInterval)
    : QObject(parent), m_client(client), m_pollInterval(pollInterval), m_definition(std::move(definition)) {}

// --- Published members -----------------------------------------------------------------

void WorkflowStudioViewModel::setDefinition(WorkflowDefinition definition) {
    m_definition = std::move(definition);
    ++m_revision;
    emit definitionChanged();
}

void WorkflowStudioViewModel::setNode(std::size_t index, WorkflowNode node) {
    if (index < m_definition.nodes.size()) {
        commitNode(index, std::move(node));
    }
}

std::optional<std::size_t> WorkflowStudioViewModel::nodeIndex(const std::string& id) const {
    const auto& nodes = m_definition.nodes;
    const auto it =
        std::find_if(nodes.begin(), nodes.end(), [&](const WorkflowNode& n) { return n.id == id; });
    if (it == nodes.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - nodes.begin());
}

void WorkflowStudioViewModel::commitNode(std::size_t index, WorkflowNode node) {
    m_definition.nodes[index] = std::move(node);
    ++m_revision;
    emit nodeChanged(QString::fromStdString(m_definition.nodes[index].id));
}

void WorkflowStudioViewModel::setSelectedNodeId(std::optional<std::string> id) {
    m_selectedNodeId = std::move(id);
    emit selectedNodeIdChanged();
}

void WorkflowStudioViewModel::setPanOffset(QSizeF offset) {
    m_panOffset = offset;
    emit panOffsetChanged();
}

void WorkflowStudioViewModel::setZoomScale(double scale) {
    m_zoomScale = scale;
    emit zoomScaleChanged();
}

void WorkflowStudioViewModel::setRunState(std::optional<WorkflowRun> run) {
    m_runState = std::move(run);
    emit runStateChanged();
}

void WorkflowStudioViewModel::setIsRunning(bool running) {
    m_isRunning = running;
    emit isRunningChanged();
}

void WorkflowStudioViewModel::setIsLoading(bool loading) {
    m_isLoading = loading;
    emit isLoadingChanged();
}

void WorkflowStudioViewModel::setConnectionDraftStartId(std::optional<std::string> id) {
    m_connectionDraftStartId = std::move(id);
    emit connectionDraftStartIdChanged();
}

void WorkflowStudioViewModel::setConnectionDraftEndLocation(std::optional<QPointF> location) {
    m_connectionDraftEndLocation = location;
    emit connectionDraftEndLocationChanged();
}

void WorkflowStudioViewModel::setErrorMessage(std::optional<std::string> message) {
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void WorkflowStudioViewModel::markSaved(std::uint64_t revision) {
    // Two saves may overlap; the later-sent revision wins whatever the order
    // of the answers.
    m_savedRevision = std::max(m_savedRevision, revision);
}

// --- Save, run, poll -------------------------------------------------------------------

QCoro::Task<void> WorkflowStudioViewModel::saveWorkflow() {
    const QPointer<WorkflowStudioViewModel> self(this);
    // The body lives in this frame: the request may outlive the model.
    const WorkflowDefinition body = m_definition;
    const std::uint64_t sentRevision = m_revision;
    m_savingRevision = sentRevision;
    setIsLoading(true);
    std::optional<WorkflowDefinition> saved;
    std::string failure;
    try {
        saved = co_await m_client.saveWorkflow(body);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (m_savingRevision == sentRevision) {
        m_savingRevision.reset();
    }
    if (saved) {
        // Edits made while the request was in flight are newer than the
        // answer: they stay, and count as unsaved.
        if (m_revision == sentRevision) {
            m_definition = std::move(*saved);
            emit definitionChanged();
        }
        markSaved(sentRevision);
    } else {
        setErrorMessage("Failed to save workflow: " + failure);
    }
    setIsLoading(false);
}

QCoro::Task<void> WorkflowStudioViewModel::runWorkflow() {
    if (m_isRunning) {
        co_return;
    }
    const QPointer<WorkflowStudioViewModel> self(this);
    const std::uint64_t generation = ++m_runGeneration;
    setIsRunning(true);

    const WorkflowDefinition body = m_definition;
    const std::uint64_t sentRevision = m_revision;
    m_savingRevision = sentRevision;
    // The controller outlives the studio: a Run pressed is started at the
    // gateway once its save succeeded, even when the studio closed meanwhile.
    RuntimeController& client = m_client;
    std::string failure;
    bool savedOk = false;
    try {
        // The answer is not used: the definition stays as edited.
        co_await client.saveWorkflow(body);
        savedOk = true;
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (self && m_savingRevision == sentRevision) {
        m_savingRevision.reset();
    }
    // A run start left behind by a newer one (isRunning cleared meanwhile) is
    // dropped.
    if (self && generation != m_runGeneration) {
        co_return;
    }
    std::optional<WorkflowRun> run;
    if (savedOk) {
        const std::string workflowId = self ? m_definition.id : body.id;
        if (self) {
            markSaved(sentRevision);
        }
        try {
            run = co_await client.runWorkflow(workflowId);
        } catch (const std::exception& e) {
            failure = describeException(e);
        }
    }
    // A closed studio follows no run: nobody would see it.
    if (!self || generation != m_runGeneration) {
        co_return;
    }
    if (!run) {
        setErrorMessage("Failed to run workflow: " + failure);
        setIsRunning(false);
        co_return;
    }
    const std::string runId = run->id;
    setRunState(std::move(run));
    // Not awaited: the poll runs on by itself and ends with the model.
    auto poll = pollRunStatus(runId);
    Q_UNUSED(poll);
}

QCoro::Task<void> WorkflowStudioViewModel::pollRunStatus(std::string runId) {
    const QPointer<WorkflowStudioViewModel> self(this);
    const std::uint64_t generation = m_runGeneration;
    std::string failure;
    while (true) {
        if (!m_isRunning || generation != m_runGeneration) {
            co_return;
        }
        std::optional<WorkflowRun> run;
        try {
            // Each poll is the studio's own, started after the pause: a
            // studio closed during one ends it.
            auto polling = [this, &runId] {
                const GatewayRequestOwner owned(this);
                return m_client.getWorkflowRun(runId);
            }();
            run = co_await std::move(polling);
        } catch (const std::exception& e) {
            failure = describeException(e);
        }
        if (!self || generation != m_runGeneration) {
            co_return;
        }
        if (!run) {
            break;
        }
        const WorkflowRunStatus status = run->status;
        setRunState(std::move(run));
        if (status == WorkflowRunStatus::completed || status == WorkflowRunStatus::failed ||
            status == WorkflowRunStatus::stopped) {
            setIsRunning(false);
            co_return;
        }
        co_await QCoro::sleepFor(m_pollInterval);
        if (!self) {
            co_return;
        }
    }
    // Reported on the next turn of the event loop, after the loop has ended.
    QTimer::singleShot(0, this, [this, failure] {
        setErrorMessage("Failed to poll run status: " + failure);
        setIsRunning(false);
    });
}

// --- Local edits -----------------------------------------------------------------------

void WorkflowStudioViewModel::addNode(AgentRole role) {
    WorkflowNode node;
    node.id = gatewayUuidText(QUuid::createUuid());
    std::string roleName = rawText(role);
    roleName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(roleName[0])));
    node.title = "New " + roleName;
    node.role = role;
    node.runtimeKind = RuntimeKind::antigravitySdk;
    node.providerId = "litellm";
    node.modelId = "gpt-4o-mini";
    node.workspacePath = "";
    node.promptTemplate = "You are a helpful assistant.";
    node.requiresApproval = false;
    node.continueOnFailure = false;
    // The canvas centre of a fresh view, moved by the current pan.
    node.metadataJson = TextMap{
        {kPositionX, nodeposition::text(300.0 - (m_panOffset.width() / m_zoomScale))},
        {kPositionY, nodeposition::text(300.0 - (m_panOffset.height() / m_zoomScale))},
    };
    const std::string id = node.id;
    m_definition.nodes.push_back(std::move(node));
    ++m_revision;
    emit definitionChanged();
    setSelectedNodeId(id);
}

void WorkflowStudioViewModel::deleteNode(const std::string& id) {
    auto& nodes = m_definition.nodes;
    const auto removed = std::erase_if(nodes, [&](const WorkflowNode& n) { return n.id == id; });
    if (removed > 0) {
        ++m_revision;
        emit definitionChanged();
    }
    for (std::size_t i = 0; i < m_definition.nodes.size(); ++i) {
        const auto& deps = m_definition.nodes[i].dependencies;
        if (std::find(deps.begin(), deps.end(), id) == deps.end()) {
            continue;
        }
        WorkflowNode node = m_definition.nodes[i];
        std::erase(node.dependencies, id);
        commitNode(i, std::move(node));
    }
    if (m_selectedNodeId == id) {
        setSelectedNodeId(std::nullopt);
    }
}

void WorkflowStudioViewModel::updateNodePosition(const std::string& id, double x, double y) {
    const auto index = nodeIndex(id);
    if (!index) {
        return;
    }
    WorkflowNode node = m_definition.nodes[*index];
    TextMap metadata = node.metadataJson.value_or(TextMap{});
    metadata[kPositionX] = nodeposition::text(x);
    metadata[kPositionY] = nodeposition::text(y);
    node.metadataJson = std::move(metadata);
    commitNode(*index, std::move(node));
}

QPointF WorkflowStudioViewModel::nodePosition(const std::string& id) const {
    const QPointF fallback(kDefaultPosition, kDefaultPosition);
    const auto index = nodeIndex(id);
    if (!index) {
        return fallback;
    }
    const auto& metadata = m_definition.nodes[*index].metadataJson;
    if (!metadata || metadata->empty()) {
        return fallback;
    }
    const auto read = [&](const std::string& key) -> std::optional<double> {
        const auto it = metadata->find(key);
        return it == metadata->end() ? std::nullopt : nodeposition::parse(it->second);
    };
    const auto x = read(kPositionX);
    const auto y = read(kPositionY);
    // The two coordinates fall back together.
    if (!x || !y) {
        return fallback;
    }
    return {*x, *y};
}

bool WorkflowStudioViewModel::dependsOn(const std::string& fromId, const std::string& onId) const {
    std::set<std::string> seen;
    std::vector<std::string> pending{fromId};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        if (!seen.insert(current).second) {
            continue;
        }
        for (const auto& node : m_definition.nodes) {
            if (node.id != current) {
                continue;
            }
            for (const auto& dependency : node.dependencies) {
                if (dependency == onId) {
                    return true;
                }
                pending.push_back(dependency);
            }
        }
    }
    return false;
}

void WorkflowStudioViewModel::completeConnection(const std::string& toNodeId) {
    const auto start = m_connectionDraftStartId;
    const auto target = nodeIndex(toNodeId);
    if (start && *start != toNodeId && target) {
        const auto& deps = m_definition.nodes[*target].dependencies;
        const bool known = std::find(deps.begin(), deps.end(), *start) != deps.end();
        // The target would depend on the start, which already depends on the
        // target: a cycle no run could order.
        if (!known && !dependsOn(*start, toNodeId)) {
            WorkflowNode node = m_definition.nodes[*target];
            node.dependencies.push_back(*start);
            commitNode(*target, std::move(node));
        }
    }
    setConnectionDraftStartId(std::nullopt);
    setConnectionDraftEndLocation(std::nullopt);
}
