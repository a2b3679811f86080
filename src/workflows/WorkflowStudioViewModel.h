#pragma once

// The workflow editor's state without widgets: the definition being edited,
// the canvas's view state (selection, pan, zoom, the connection being drawn),
// the latest run, and the save, run and poll through the runtime facade. The
// studio owns one per open workflow; its views read and write the members
// directly and listen to one change signal per member, plus nodeChanged for
// an edit of one node in place.
//
// Tasks outlive nothing: each awaited step checks that the model still
// exists, so a save or run start in flight when the studio closes finishes at
// the gateway and touches nothing here, and the poll of a run ends with the
// studio (the run goes on at the gateway). A Run pressed while its save was
// in flight still starts the run once the save succeeded.

#include "gateway/WorkflowDocuments.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class RuntimeController;

class WorkflowStudioViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{1000};
    // Where a node without a readable position stands.
    static constexpr double kDefaultPosition = 100.0;
    static inline const std::string kPositionX = "position_x";
    static inline const std::string kPositionY = "position_y";

    WorkflowStudioViewModel(RuntimeController& client, WorkflowDefinition definition,
                            QObject* parent = nullptr,
                            std::chrono::milliseconds pollInterval = kPollInterval);

    // --- Published members -------------------------------------------------
    const WorkflowDefinition& definition() const { return m_definition; }
    void setDefinition(WorkflowDefinition definition);
    // Replaces the node at `index` in place (the inspector's edits); an index
    // past the end is ignored.
    void setNode(std::size_t index, WorkflowNode node);
    // Index of the first node with `id`.
    std::optional<std::size_t> nodeIndex(const std::string& id) const;

    const std::optional<std::string>& selectedNodeId() const { return m_selectedNodeId; }
    void setSelectedNodeId(std::optional<std::string> id);
    QSizeF panOffset() const { return m_panOffset; }
    void setPanOffset(QSizeF offset);
    double zoomScale() const { return m_zoomScale; }
    void setZoomScale(double scale);
    const std::optional<WorkflowRun>& runState() const { return m_runState; }
    void setRunState(std::optional<WorkflowRun> run);
    bool isRunning() const { return m_isRunning; }
    // Clearing it ends a poll at its next check.
    void setIsRunning(bool running);
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    const std::optional<std::string>& connectionDraftStartId() const { return m_connectionDraftStartId; }
    void setConnectionDraftStartId(std::optional<std::string> id);
    const std::optional<QPointF>& connectionDraftEndLocation() const { return m_connectionDraftEndLocation; }
    void setConnectionDraftEndLocation(std::optional<QPointF> location);
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    // The model never clears it; the studio does when its alert closes.
    void setErrorMessage(std::optional<std::string> message);

    // Counts every change of the definition (whole or one node); the answer
    // of a save does not count. Unsaved: changed since the model was built or
    // since the revision the last successful save sent.
    std::uint64_t definitionRevision() const { return m_revision; }
    bool hasUnsavedChanges() const { return m_revision != m_savedRevision; }
    // A save (of its own or before a run) is sending the definition as it is now.
    bool isSavingLatestRevision() const { return m_savingRevision == m_revision; }

    // --- Operations (none throws: failures land in errorMessage) ------------
    QCoro::Task<void> saveWorkflow();
    QCoro::Task<void> runWorkflow();
    QCoro::Task<void> pollRunStatus(std::string runId);

    void addNode(AgentRole role);
    void deleteNode(const std::string& id);
    void updateNodePosition(const std::string& id, double x, double y);
    QPointF nodePosition(const std::string& id) const;
    void completeConnection(const std::string& toNodeId);

signals:
    void definitionChanged();
    void nodeChanged(const QString& nodeId);
    void selectedNodeIdChanged();
    void panOffsetChanged();
    void zoomScaleChanged();
    void runStateChanged();
    void isRunningChanged();
    void isLoadingChanged();
    void connectionDraftStartIdChanged();
    void connectionDraftEndLocationChanged();
    void errorMessageChanged();

private:
    // Stores a changed node back in place: one change of the definition.
    void commitNode(std::size_t index, WorkflowNode node);
    // Does `fromId` depend on `onId`, directly or through other nodes?
    bool dependsOn(const std::string& fromId, const std::string& onId) const;
    void markSaved(std::uint64_t revision);

    RuntimeController& m_client;
    const std::chrono::milliseconds m_pollInterval;

    WorkflowDefinition m_definition;
    std::optional<std::string> m_selectedNodeId;
    QSizeF m_panOffset{0.0, 0.0};
    double m_zoomScale = 1.0;
    std::optional<WorkflowRun> m_runState;
    bool m_isRunning = false;
    bool m_isLoading = false;
    std::optional<std::string> m_connectionDraftStartId;
    std::optional<QPointF> m_connectionDraftEndLocation;
    std::optional<std::string> m_errorMessage;

    std::uint64_t m_revision = 0;
    std::uint64_t m_savedRevision = 0;
    std::optional<std::uint64_t> m_savingRevision;
    // Bumped by every run start, so a poll left over from an earlier run
    // (isRunning cleared, then a new run started within its wait) ends
    // instead of following the old run.
    std::uint64_t m_runGeneration = 0;
};
