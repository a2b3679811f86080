#pragma once

// The state and the commands behind the chat console of one gateway session.
// At creation it replays what the local event cache holds for the session;
// connectStream() then follows the live stream after the highest sequence
// seen, and every event, replayed or live, goes through one handler that
// builds the timeline and the pending approval, question, telemetry and
// artifact list. Commands go to the gateway over REST; their results come back
// as events. UI-free: the console's widgets observe the signals below.
//
// The replay never holds the window: a cache on disk is read on the store's
// reader thread, and a long history is applied a chunk per turn of the event
// loop (a short one at hand lands within the constructor). Until it is in,
// the stream stays closed (it resumes after the history) and live events are
// cached at once but applied after the history.

#include "console/ConsoleServices.h"
#include "console/ConsoleTimeline.h"
#include "gateway/GatewayEvent.h"
#include "gateway/SessionDocuments.h"
#include "gateway/SkillDocuments.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class GatewayWebSocketClient;

// Reconnect backoff of the session stream: the first retry waits
// `initialDelay`, each further one twice as long up to `maxDelay`; a completed
// handshake starts again at `initialDelay`.
struct ConsoleReconnectPolicy {
    std::chrono::milliseconds initialDelay{2000};
    std::chrono::milliseconds maxDelay{30000};

    // The wait after `delay`: twice as long, never longer than `maxDelay`.
    std::chrono::milliseconds after(std::chrono::milliseconds delay) const;
};

// Live events reach the cache once per frame, in one write, as streamed
// deltas reach the screen; a crash loses at most the last frame's events.
inline constexpr std::chrono::milliseconds kConsoleCacheFrame{33};

// Cached events applied per turn of the event loop while a console replays:
// small enough that the timeline, the list and the inspector take them in
// well within a frame budget.
inline constexpr std::size_t kConsoleReplayChunk = 500;

class GatewayConsoleViewModel : public QObject {
    Q_OBJECT
public:
    GatewayConsoleViewModel(std::string sessionId, ConsoleEventCache& cache, ConsoleGatewayApi& api,
                            ConsoleReconnectPolicy policy = {}, QObject* parent = nullptr);
    ~GatewayConsoleViewModel() override;

    // --- Published state ---------------------------------------------------------
    const std::string& sessionId() const { return m_sessionId; }
    const std::vector<GatewayEvent>& events() const { return m_events; }
    const std::optional<GatewayEventPayload>& telemetry() const { return m_telemetry; }
    const std::optional<GatewayEventPayload>& approvalRequest() const { return m_approvalRequest; }
    const std::optional<GatewayEventPayload>& interactivePromptRequest() const { return m_promptRequest; }
    const std::vector<GatewayArtifact>& artifacts() const { return m_artifacts; }
    const std::vector<SlashCommand>& slashCommands() const { return m_slashCommands; }
    bool isConnected() const { return m_isConnected; }
    bool isReconnecting() const { return m_isReconnecting; }
    bool isStreaming() const { return m_isStreaming; }
    bool isSubmittingApproval() const { return m_isSubmittingApproval; }
    bool isSubmittingPromptAnswer() const { return m_isSubmittingPromptAnswer; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // Why the stream is not connected (absent once a handshake completes).
    const std::optional<QString>& disconnectReason() const { return m_disconnectReason; }
    // A pending approval or question that only the cache reported may be
    // long settled; its card posts nothing until the gateway confirms it.
    bool isApprovalConfirmed() const { return m_approvalConfirmed; }
    bool isPromptConfirmed() const { return m_promptConfirmed; }
    // The session's workspace folder, once the session details are loaded.
    const std::optional<std::string>& workspacePath() const { return m_workspacePath; }
    std::int64_t lastSequence() const { return m_lastSequence; }
    std::chrono::milliseconds nextReconnectDelay() const { return m_reconnectDelay; }
    // The cached history is still being read or applied (replayFinished follows).
    bool isReplaying() const { return m_isReplaying; }

    // --- Stream ------------------------------------------------------------------
    // Starts (or restarts) following the live stream; the console calls it
    // each time it comes on screen.
    void connectStream();
    // Stops following the stream and cancels a scheduled reconnect.
    void disconnectStream();

    // --- Commands ----------------------------------------------------------------
    void submitMessage(const std::string& text);
    void interruptStreaming();
    void requestResume();
    void submitApproval(const std::string& action, const std::string& feedback);
    void submitPromptAnswer(std::vector<InteractivePromptResponseItem> responses, bool cancelled);
    void refreshArtifacts();
    void refreshSessionAndCommands();
    void dismissError();

    // `duringTurn`: sent while a turn was already running; its failure leaves
    // that turn running.
    QCoro::Task<void> sendMessage(std::string text, bool duringTurn = false);
    QCoro::Task<void> interrupt();
    QCoro::Task<void> resume();
    QCoro::Task<void> authorize(std::string toolCallId, std::string action, std::string feedback);
    QCoro::Task<void> answerPrompt(std::string promptId, std::vector<InteractivePromptResponseItem> responses,
                                   bool cancelled);
    QCoro::Task<void> fetchArtifacts();
    QCoro::Task<void> fetchSessionAndCommands();
    // The file to open for an artifact: its local file when that may be
    // opened here, else a downloaded copy. Throws AppError on failure.
    QCoro::Task<QString> prepareArtifact(std::string artifactId, std::optional<std::string> localPath);

    // Applies one event as the live stream would (tests and benchmarks).
    void applyLiveEvent(const GatewayEvent& event) { receiveLive(GatewayEvent(event)); }
    // Writes the live events of the current frame to the cache now.
    void flushCache();
    bool hasUnsavedEvents() const { return !m_uncached.empty(); }

signals:
    // One element added at the end of the timeline.
    void eventAppended(int index);
    // The last element was replaced by a merged delta (same index).
    void lastEventMerged(int index);
    // A streamed answer was completed by its final message: the element at
    // `index` is now an "assistant_message" with the same text.
    void eventCompleted(int index);
    void approvalChanged();
    void promptChanged();
    void telemetryChanged();
    void artifactsChanged();
    void slashCommandsChanged();
    // isConnected, isReconnecting or disconnectReason.
    void connectionChanged();
    // isStreaming, isSubmittingApproval or isSubmittingPromptAnswer.
    void activityChanged();
    void errorMessageChanged();
    // A message could not be sent: its text, so the composer can give it back.
    void messageNotSent(const QString& text);
    // The cached history is in (isReplaying turned false); the stream may open.
    void replayFinished();

private:
    // Gives back what an earlier console of this session could not send.
    void takeUnsentMessages();
    void takeReplay(ConsoleReplay replay);
    void applyReplayChunk();
    void finishReplay();
    void openSocket();
    // A live event: applied now, or after the replay when one is running.
    void receiveLive(GatewayEvent&& event);
    void addToCacheFrame(const GatewayEvent& event);
    // A replayed event is moved through to the timeline, a live one copied
    // once; `cached` says a live event is already in the cache frame.
    void handleEvent(GatewayEvent&& event, bool isReplay, bool cached = false);
    // The stored element (valid until the next append).
    const GatewayEvent& appendEvent(GatewayEvent&& event);
    void mergeDelta(GatewayEvent&& event);
    void completeAnswer(GatewayEvent&& event);
    void fillApprovalArguments();
    void upsertArtifact(const GatewayEvent& event);
    void handlePrompt(const GatewayEvent& event, bool isReplay);
    QCoro::Task<void> cancelPrompt(std::string promptId);
    void confirmPendingFromHistory(const std::vector<GatewayEvent>& history);

    void onOpened();
    void onEnded(const QString& reason);
    void setConnected(bool connected);
    void setReconnecting(bool reconnecting);
    void setStreaming(bool streaming);
    // A pending approval or question the gateway stands by: Stop stays usable.
    void markTurnRunning();
    // The turn ended: a pending approval or question can no longer be answered.
    void dropPendingRequests();
    void setSubmittingApproval(bool submitting);
    void setSubmittingPromptAnswer(bool submitting);
    void setError(const std::string& context, const std::exception_ptr& error, bool publish);
    void clearError();

    std::string m_sessionId;
    ConsoleEventCache& m_cache;
    ConsoleGatewayApi& m_api;
    ConsoleReconnectPolicy m_policy;
    GatewayWebSocketClient* m_socket = nullptr;
    QTimer m_reconnectTimer;
    bool m_wantsStream = false;
    // Live events applied since the last cache write.
    std::vector<GatewayEvent> m_uncached;
    QTimer m_cacheFrame;

    // The replay: the history read from the cache, applied up to m_replayNext,
    // and the live events that came meanwhile.
    bool m_isReplaying = true;
    std::vector<GatewayEvent> m_replay;
    std::size_t m_replayNext = 0;
    std::optional<std::int64_t> m_replayResumePoint;
    std::vector<GatewayEvent> m_heldLive;

    std::vector<GatewayEvent> m_events;
    std::optional<GatewayEventPayload> m_telemetry;
    std::optional<GatewayEventPayload> m_approvalRequest;
    std::optional<GatewayEventPayload> m_promptRequest;
    bool m_approvalConfirmed = false;
    bool m_promptConfirmed = false;
    std::vector<GatewayArtifact> m_artifacts;
    std::vector<SlashCommand> m_slashCommands;
    bool m_isConnected = false;
    bool m_isReconnecting = false;
    bool m_isStreaming = false;
    bool m_isSubmittingApproval = false;
    bool m_isSubmittingPromptAnswer = false;
    std::optional<QString> m_errorMessage;
    quint64 m_errorSerial = 0; // counts published failures
    std::optional<QString> m_disconnectReason;
    std::optional<std::string> m_workspacePath;

    std::int64_t m_lastSequence = 0;
    std::unordered_set<std::int64_t> m_appliedSequences;
    std::unordered_set<std::int64_t> m_appliedNotes;
    std::chrono::milliseconds m_reconnectDelay;
};
