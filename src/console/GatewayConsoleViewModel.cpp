#include "console/GatewayConsoleViewModel.h"

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/ArtifactFiles.h"
#include "core/DetachedTask.h"
#include "gateway/GatewayClient.h"
#include "runtime/EventStreamClient.h"
#include "store/GatewayEventCache.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <exception>

namespace {
constexpr const char* kCategory = "GatewayConsoleViewModel";

void logLine(const std::string& line) {
    AppLogger::shared().info(line, kCategory);
}

// The user-facing text of a failed request.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// The gateway answered and turned the request down (a 4xx answer), as
// opposed to failing itself or not being reached.
bool refusedByGateway(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return !e.retryable;
    } catch (...) {
        return false;
    }
}

bool setsApproval(const GatewayEvent& e) {
    return e.eventType == GatewayEventType::approvalRequired ||
           (e.eventType == GatewayEventType::toolCall &&
            e.payload.status == std::optional<std::string>("approval_required"));
}

bool hasQuestions(const GatewayEventPayload& p) {
    return p.questions && !p.questions->empty();
}

bool hasArguments(const GatewayEventPayload& p) {
    return p.arguments && !p.arguments->empty();
}
} // namespace

std::chrono::milliseconds ConsoleReconnectPolicy::after(std::chrono::milliseconds delay) const {
    return std::min(delay * 2, maxDelay);
}

GatewayConsoleViewModel::GatewayConsoleViewModel(std::string sessionId, ConsoleEventCache& cache,
                                                 ConsoleGatewayApi& api, ConsoleReconnectPolicy policy,
                                                 QObject* parent)
    : QObject(parent), m_sessionId(std::move(sessionId)), m_cache(cache), m_api(api), m_policy(policy),
      m_reconnectDelay(policy.initialDelay) {
    m_socket = new GatewayWebSocketClient(this);
    QObject::connect(m_socket, &EventStreamClient::opened, this, &GatewayConsoleViewModel::onOpened);
    QObject::connect(m_socket, &EventStreamClient::ended, this, &GatewayConsoleViewModel::onEnded);
    QObject::connect(m_socket, &GatewayWebSocketClient::eventReceived, this,
                     [this](const GatewayEvent& event) { receiveLive(GatewayEvent(event)); });
    m_reconnectTimer.setSingleShot(true);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, &GatewayConsoleViewModel::connectStream);
    m_cacheFrame.setSingleShot(true);
    m_cacheFrame.setInterval(kConsoleCacheFrame);
    QObject::connect(&m_cacheFrame, &QTimer::timeout, this, &GatewayConsoleViewModel::flushCache);
    // A quit within a frame writes it too, also when the console outlives
    // the event loop.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, &GatewayConsoleViewModel::flushCache);
    }

    // A message an earlier console of this session sent, and the gateway
    // turned down after that console closed, comes back here: now (after
    // this turn, once the composer listens) or when the answer lands.
    ConsoleDrafts& unsent = m_cache.unsentMessages();
    QObject::connect(&unsent, &ConsoleDrafts::kept, this, [this](const QString& sessionId) {
        if (sessionId.toStdString() == m_sessionId) {
            takeUnsentMessages();
        }
    });
    if (unsent.holds(m_sessionId)) {
        QMetaObject::invokeMethod(this, &GatewayConsoleViewModel::takeUnsentMessages, Qt::QueuedConnection);
    }

    // Replay before any connection, so the stream resumes right after it.
    QFuture<ConsoleReplay> replay = m_cache.readReplay(m_sessionId);
    if (replay.isFinished()) {
        takeReplay(replay.takeResult());
        return;
    }
    // The watcher is this object's child: a console closed before the read
    // ends hears nothing of it.
    auto* watcher = new QFutureWatcher<ConsoleReplay>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A read dropped unrun (its pool gone at exit) replays nothing.
        QFuture<ConsoleReplay> read = watcher->future();
        takeReplay(read.resultCount() > 0 ? read.takeResult() : ConsoleReplay{});
    });
    watcher->setFuture(std::move(replay));
}

void GatewayConsoleViewModel::takeUnsentMessages() {
    ConsoleDrafts::Unsent unsent = m_cache.unsentMessages().take(m_sessionId);
    if (unsent.texts.empty()) {
        return;
    }
    ++m_errorSerial;
    m_errorMessage = unsent.failure;
    emit errorMessageChanged();
    for (const QString& text : unsent.texts) {
        emit messageNotSent(text);
    }
}

// The fetched events are moved into the timeline, not copied.
void GatewayConsoleViewModel::takeReplay(ConsoleReplay replay) {
    m_replay = std::move(replay.events);
    m_replayNext = 0;
    m_replayResumePoint = replay.lastSequence;
    m_events.reserve(m_replay.size() + 256);
    m_appliedSequences.reserve(m_replay.size() + 256);
    applyReplayChunk();
}

void GatewayConsoleViewModel::applyReplayChunk() {
    const std::size_t end = std::min(m_replay.size(), m_replayNext + kConsoleReplayChunk);
    for (; m_replayNext < end; ++m_replayNext) {
        handleEvent(std::move(m_replay[m_replayNext]), true);
    }
    if (m_replayNext < m_replay.size()) {
        // The rest after a turn of the event loop: the list lays out and
        // paints what came so far, input is answered.
        QTimer::singleShot(0, this, &GatewayConsoleViewModel::applyReplayChunk);
        return;
    }
    finishReplay();
}

void GatewayConsoleViewModel::finishReplay() {
    m_replay = {};
    if (m_replayResumePoint && *m_replayResumePoint > m_lastSequence) {
        m_lastSequence = *m_replayResumePoint;
    }
    m_isReplaying = false;
    // Live events that came during the replay follow the history, each
    // applied once; they went to the cache when they came.
    std::vector<GatewayEvent> held;
    held.swap(m_heldLive);
    for (GatewayEvent& event : held) {
        handleEvent(std::move(event), false, true);
    }
    emit replayFinished();
    if (m_wantsStream) {
        openSocket();
    }
}

void GatewayConsoleViewModel::receiveLive(GatewayEvent&& event) {
    if (!m_isReplaying) {
        handleEvent(std::move(event), false);
        return;
    }
    if (event.sessionId != m_sessionId) {
        handleEvent(std::move(event), false); // only logged
        return;
    }
    addToCacheFrame(event);
    m_heldLive.push_back(std::move(event));
}

void GatewayConsoleViewModel::addToCacheFrame(const GatewayEvent& event) {
    m_uncached.push_back(event);
    if (!m_cacheFrame.isActive()) {
        m_cacheFrame.start();
    }
}

GatewayConsoleViewModel::~GatewayConsoleViewModel() {
    flushCache();
    m_wantsStream = false;
    m_reconnectTimer.stop();
    m_socket->close();
}

// --- Stream -------------------------------------------------------------------

void GatewayConsoleViewModel::connectStream() {
    m_wantsStream = true;
    m_reconnectTimer.stop();
    setReconnecting(false);
    setConnected(false);
    // The stream resumes after the history: it opens once the replay is in.
    if (!m_isReplaying) {
        openSocket();
    }
}

void GatewayConsoleViewModel::openSocket() {
    // Opening drops the previous connection: nothing of it arrives any more.
    m_socket->open(QString::fromStdString(m_sessionId), m_api.rootURL(), m_lastSequence);
}

void GatewayConsoleViewModel::disconnectStream() {
    m_wantsStream = false;
    m_reconnectTimer.stop();
    setReconnecting(false);
    m_socket->close();
    setConnected(false);
    flushCache();
}

void GatewayConsoleViewModel::flushCache() {
    m_cacheFrame.stop();
    if (m_uncached.empty()) {
        return;
    }
    std::vector<GatewayEvent> frame;
    frame.swap(m_uncached);
    m_uncached.reserve(frame.size());
    m_cache.cacheEvents(frame);
}

void GatewayConsoleViewModel::onOpened() {
    // Connected means the handshake completed, not merely that we asked.
    m_reconnectDelay = m_policy.initialDelay;
    m_disconnectReason.reset();
    setConnected(true);
    emit connectionChanged();
    startDetached(fetchArtifacts());
    startDetached(fetchSessionAndCommands());
}

void GatewayConsoleViewModel::onEnded(const QString& reason) {
    m_disconnectReason = reason;
    setConnected(false);
    emit connectionChanged();
    flushCache();
    if (!m_wantsStream) {
        return;
    }
    setReconnecting(true);
    m_reconnectTimer.start(m_reconnectDelay);
    m_reconnectDelay = m_policy.after(m_reconnectDelay);
}

void GatewayConsoleViewModel::setConnected(bool connected) {
    if (m_isConnected != connected) {
        m_isConnected = connected;
        emit connectionChanged();
    }
}

void GatewayConsoleViewModel::setReconnecting(bool reconnecting) {
    if (m_isReconnecting != reconnecting) {
        m_isReconnecting = reconnecting;
        emit connectionChanged();
    }
}

void GatewayConsoleViewModel::setStreaming(bool streaming) {
    if (m_isStreaming != streaming) {
        m_isStreaming = streaming;
        emit activityChanged();
    }
}

// The agent waits for a decision or an answer: its turn is running, whoever
// sent the message that started it (another console, an earlier launch).
void GatewayConsoleViewModel::markTurnRunning() {
    setStreaming(true);
}

void GatewayConsoleViewModel::dropPendingRequests() {
    if (m_approvalRequest) {
        m_approvalRequest.reset();
        m_approvalConfirmed = false;
        emit approvalChanged();
    }
    if (m_promptRequest) {
        m_promptRequest.reset();
        m_promptConfirmed = false;
        emit promptChanged();
    }
}

void GatewayConsoleViewModel::setSubmittingApproval(bool submitting) {
    if (m_isSubmittingApproval != submitting) {
        m_isSubmittingApproval = submitting;
        emit activityChanged();
    }
}

void GatewayConsoleViewModel::setSubmittingPromptAnswer(bool submitting) {
    if (m_isSubmittingPromptAnswer != submitting) {
        m_isSubmittingPromptAnswer = submitting;
        emit activityChanged();
    }
}

// --- Events -------------------------------------------------------------------

void GatewayConsoleViewModel::handleEvent(GatewayEvent&& event, bool isReplay, bool cached) {
    if (event.sessionId != m_sessionId) {
        logLine("Ignoring an event of session " + event.sessionId + " on the console of " + m_sessionId);
        return;
    }
    // A frame seen again (a resume point the gateway did not honour, a
    // reconnect overlap) would duplicate text and cards: apply it once. Our
    // own note shares the sequence of the event before it.
    const bool note = isConsoleNote(event);
    if (!(note ? m_appliedNotes : m_appliedSequences).insert(event.sequence).second) {
        return;
    }
    if (event.sequence > m_lastSequence) {
        m_lastSequence = event.sequence;
    }
    if (!isReplay && !cached) {
        // Written with the rest of its frame; closing the console writes the
        // frame at once, so a console reopened right after shows the event.
        addToCacheFrame(event);
    }

    if (note) {
        // The turn it closes is over, replayed or live.
        dropPendingRequests();
        appendEvent(std::move(event));
        setStreaming(false);
        return;
    }
    const auto& p = event.payload;
    switch (event.eventType) {
    case GatewayEventType::sessionCompleted:
    case GatewayEventType::sessionFailed:
        dropPendingRequests();
        appendEvent(std::move(event));
        setStreaming(false);
        return;
    case GatewayEventType::error:
        appendEvent(std::move(event));
        setStreaming(false);
        return;
    case GatewayEventType::textDelta:
    case GatewayEventType::reasoningSummaryDelta:
        mergeDelta(std::move(event));
        return;
    case GatewayEventType::assistantMessage:
        completeAnswer(std::move(event));
        return;
    case GatewayEventType::toolCall: {
        const GatewayEvent& call = appendEvent(std::move(event));
        const GatewayEventPayload& callPayload = call.payload;
        if (setsApproval(call)) {
            m_approvalRequest = callPayload;
            m_approvalConfirmed = !isReplay;
            fillApprovalArguments();
            emit approvalChanged();
            if (!isReplay) {
                markTurnRunning();
            }
        } else if (m_approvalRequest && !hasArguments(*m_approvalRequest) && hasArguments(callPayload) &&
                   callPayload.toolCallId && callPayload.toolCallId == m_approvalRequest->toolCallId) {
            // The call of a pending approval arrived after it.
            m_approvalRequest->arguments = callPayload.arguments;
            emit approvalChanged();
        }
        return;
    }
    case GatewayEventType::approvalRequired:
        m_approvalRequest = p;
        m_approvalConfirmed = !isReplay;
        fillApprovalArguments();
        emit approvalChanged();
        if (!isReplay) {
            markTurnRunning();
        }
        return;
    case GatewayEventType::interactivePrompt:
        handlePrompt(event, isReplay);
        return;
    case GatewayEventType::interactivePromptResolved:
        m_promptRequest.reset();
        m_promptConfirmed = false;
        emit promptChanged();
        setSubmittingPromptAnswer(false);
        appendEvent(std::move(event));
        return;
    case GatewayEventType::approvalResolved:
        m_approvalRequest.reset();
        m_approvalConfirmed = false;
        emit approvalChanged();
        appendEvent(std::move(event));
        return;
    case GatewayEventType::telemetryUpdate:
    case GatewayEventType::cost:
        m_telemetry = p;
        emit telemetryChanged();
        return;
    case GatewayEventType::artifactCreated:
    case GatewayEventType::artifactUpdated:
        upsertArtifact(appendEvent(std::move(event)));
        return;
    case GatewayEventType::artifactDeleted: {
        const std::optional<std::string> id = p.artifactId;
        appendEvent(std::move(event));
        if (id) {
            const auto before = m_artifacts.size();
            std::erase_if(m_artifacts, [&](const GatewayArtifact& a) { return a.id == *id; });
            if (m_artifacts.size() != before) {
                emit artifactsChanged();
            }
        }
        return;
    }
    default:
        if (timelineRuleFor(event.eventType) == TimelineRule::appended) {
            appendEvent(std::move(event));
        }
        return;
    }
}

const GatewayEvent& GatewayConsoleViewModel::appendEvent(GatewayEvent&& event) {
    m_events.push_back(std::move(event));
    emit eventAppended(static_cast<int>(m_events.size()) - 1);
    return m_events.back();
}

void GatewayConsoleViewModel::mergeDelta(GatewayEvent&& event) {
    if (m_events.empty() || m_events.back().eventType != event.eventType) {
        appendEvent(std::move(event));
        return;
    }
    GatewayEvent& last = m_events.back();
    std::string text = std::move(last.payload.text).value_or(std::string());
    text += event.payload.text.value_or(std::string());
    // A merged element keeps only the joined text and the newest delta's identity.
    last.payload = GatewayEventPayload{};
    last.payload.text = std::move(text);
    last.sessionId = event.sessionId;
    last.runtimeKind = event.runtimeKind;
    last.sequence = event.sequence;
    last.createdAt = event.createdAt;
    emit lastEventMerged(static_cast<int>(m_events.size()) - 1);
}

namespace {
// Text without its white space: a final message joins the parts of a turn
// around its tool calls and questions with line breaks of its own.
std::string withoutSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}
} // namespace

// The final message of a streamed answer repeats what the deltas of its turn
// built: all of them, or the last ones (the part after a tool call or a
// question). When it does, it completes the newest element instead of
// showing the answer a second time; a message with other text is added as
// it is.
void GatewayConsoleViewModel::completeAnswer(GatewayEvent&& event) {
    const auto& text = event.payload.text;
    if (text && !text->empty()) {
        // The turn's streamed elements, newest first: back to the previous
        // final answer or the user's message, except a message that answers
        // the turn's question (next to the question's resolution).
        std::vector<std::size_t> streamed;
        for (std::size_t i = m_events.size(); i-- > 0;) {
            const GatewayEventType type = m_events[i].eventType;
            if (type == GatewayEventType::assistantMessage) {
                break;
            }
            if (type == GatewayEventType::userMessage) {
                const auto answers = [&](std::size_t at) {
                    return at < m_events.size() &&
                           m_events[at].eventType == GatewayEventType::interactivePromptResolved;
                };
                if (!answers(i + 1) && !(i > 0 && answers(i - 1))) {
                    break;
                }
            }
            if (type == GatewayEventType::textDelta) {
                streamed.push_back(i);
            }
        }
        if (!streamed.empty()) {
            GatewayEvent& newest = m_events[streamed.front()];
            const std::string wanted = withoutSpaces(*text);
            bool repeats = false;
            std::string suffix;
            for (std::size_t k = 0; k < streamed.size() && !repeats && suffix.size() < wanted.size(); ++k) {
                suffix = withoutSpaces(m_events[streamed[k]].payload.text.value_or(std::string())) + suffix;
                repeats = suffix == wanted;
            }
            if (repeats) {
                // Later deltas start a new element instead of growing this one.
                newest.eventType = GatewayEventType::assistantMessage;
                emit eventCompleted(static_cast<int>(streamed.front()));
                return;
            }
        }
    }
    appendEvent(std::move(event));
}

// The approval card shows what will run: a request that does not carry the
// call's arguments takes them from the call's own "tool_call" event.
void GatewayConsoleViewModel::fillApprovalArguments() {
    if (!m_approvalRequest || hasArguments(*m_approvalRequest) || !m_approvalRequest->toolCallId) {
        return;
    }
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->eventType == GatewayEventType::toolCall &&
            it->payload.toolCallId == m_approvalRequest->toolCallId && hasArguments(it->payload)) {
            m_approvalRequest->arguments = it->payload.arguments;
            return;
        }
    }
}

void GatewayConsoleViewModel::upsertArtifact(const GatewayEvent& event) {
    const auto& p = event.payload;
    if (!p.artifactId || (!p.absolutePath && !p.filePath) || !p.relativePath) {
        return;
    }
    GatewayArtifact a;
    a.id = *p.artifactId;
    a.sessionId = event.sessionId;
    a.workspaceId = p.workspaceId;
    a.fileName = p.fileName;
    a.filePath = p.filePath;
    a.absolutePath = p.absolutePath ? p.absolutePath : p.filePath;
    a.relativePath = p.relativePath;
    a.mimeType = p.mimeType;
    a.artifactType = p.artifactType;
    a.sizeBytes = p.sizeBytes;
    a.toolName = p.toolName;
    a.createdAt = event.createdAt;
    a.updatedAt = event.createdAt;
    a.sourceToolCallId = p.sourceToolCallId;
    a.sourceEventSequence = p.sourceEventSequence;
    auto it = std::find_if(m_artifacts.begin(), m_artifacts.end(),
                           [&](const GatewayArtifact& x) { return x.id == a.id; });
    if (it != m_artifacts.end()) {
        *it = std::move(a);
    } else {
        m_artifacts.push_back(std::move(a));
    }
    emit artifactsChanged();
}

void GatewayConsoleViewModel::handlePrompt(const GatewayEvent& event, bool isReplay) {
    const auto& p = event.payload;
    if (hasQuestions(p)) {
        m_promptRequest = p;
        m_promptConfirmed = !isReplay;
        emit promptChanged();
        if (!isReplay) {
            markTurnRunning();
        }
    } else if (p.promptId && !isReplay) {
        // The gateway waits for an answer the user cannot give: cancel it.
        // A replayed one was cancelled when it was live.
        startDetached(cancelPrompt(*p.promptId));
    }
}

QCoro::Task<void> GatewayConsoleViewModel::cancelPrompt(std::string promptId) {
    try {
        co_await m_api.answerInteractivePrompt(m_sessionId, promptId, {}, true);
    } catch (...) {
        // Nothing to tell the user: the question was never shown.
    }
}

// A card restored from the cache may be long settled: only the session's
// history on the gateway says whether it is still pending.
void GatewayConsoleViewModel::confirmPendingFromHistory(const std::vector<GatewayEvent>& history) {
    std::optional<GatewayEventPayload> approval;
    std::optional<GatewayEventPayload> prompt;
    for (const GatewayEvent& e : history) {
        if (setsApproval(e)) {
            approval = e.payload;
        } else if (e.eventType == GatewayEventType::approvalResolved) {
            approval.reset();
        } else if (e.eventType == GatewayEventType::interactivePrompt && hasQuestions(e.payload)) {
            prompt = e.payload;
        } else if (e.eventType == GatewayEventType::interactivePromptResolved) {
            prompt.reset();
        }
    }
    if (m_approvalRequest && !m_approvalConfirmed) {
        if (!approval) {
            m_approvalRequest.reset();
            emit approvalChanged();
        } else if (approval->toolCallId && approval->toolCallId == m_approvalRequest->toolCallId) {
            m_approvalConfirmed = true;
            emit approvalChanged();
            markTurnRunning();
        }
    }
    if (m_promptRequest && !m_promptConfirmed) {
        if (!prompt) {
            m_promptRequest.reset();
            emit promptChanged();
        } else if (prompt->promptId && prompt->promptId == m_promptRequest->promptId) {
            m_promptConfirmed = true;
            emit promptChanged();
            markTurnRunning();
        }
    }
}

// --- Commands -----------------------------------------------------------------

void GatewayConsoleViewModel::setError(const std::string& context, const std::exception_ptr& error,
                                       bool publish) {
    const std::string text = describe(error);
    logLine(context + text);
    if (publish) {
        ++m_errorSerial;
        m_errorMessage = QString::fromStdString(text);
        emit errorMessageChanged();
    }
}

void GatewayConsoleViewModel::clearError() {
    if (m_errorMessage) {
        m_errorMessage.reset();
        emit errorMessageChanged();
    }
}

void GatewayConsoleViewModel::dismissError() {
    clearError();
}

void GatewayConsoleViewModel::submitMessage(const std::string& text) {
    const bool duringTurn = m_isStreaming;
    setStreaming(true);
    startDetached(sendMessage(text, duringTurn));
}

QCoro::Task<void> GatewayConsoleViewModel::sendMessage(std::string text, bool duringTurn) {
    QPointer<GatewayConsoleViewModel> self(this);
    // Both outlive this console; the text must not go with it.
    const QPointer<ConsoleDrafts> unsent(&m_cache.unsentMessages());
    const std::string sessionId = m_sessionId;
    const quint64 errorSerial = m_errorSerial;
    std::exception_ptr failure;
    try {
        co_await m_api.sendMessage(sessionId, text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure && unsent) {
            const std::string why = describe(failure);
            logLine("Failed to send message: " + why);
            unsent->keep(sessionId, QString::fromStdString(text), QString::fromStdString(why));
        }
        co_return;
    }
    if (failure) {
        setError("Failed to send message: ", failure, true);
        // A message the gateway refused while a turn runs ("Session is
        // busy") ends nothing: that turn goes on, and Stop with it.
        if (!duringTurn || !refusedByGateway(failure)) {
            setStreaming(false);
        }
        emit messageNotSent(QString::fromStdString(text));
    } else if (m_errorSerial == errorSerial) {
        // A newer failure, reported while this request ran, stays.
        clearError();
    }
}

void GatewayConsoleViewModel::interruptStreaming() {
    setStreaming(false);
    startDetached(interrupt());
}

QCoro::Task<void> GatewayConsoleViewModel::interrupt() {
    QPointer<GatewayConsoleViewModel> self(this);
    const quint64 errorSerial = m_errorSerial;
    std::exception_ptr failure;
    try {
        co_await m_api.interruptSession(m_sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        setError("Failed to interrupt session: ", failure, true);
        co_return;
    }
    if (m_errorSerial == errorSerial) {
        // A newer failure, reported while this request ran, stays.
        clearError();
    }
    // The turn is over: its cards go, and the timeline says why it stopped.
    // The note is cached like an event, so the session shows it when reopened,
    // after everything seen so far (a history still being replayed included).
    std::int64_t after = m_lastSequence;
    if (m_isReplaying && m_replayResumePoint) {
        after = std::max(after, *m_replayResumePoint);
    }
    for (const GatewayEvent& held : m_heldLive) {
        after = std::max(after, held.sequence);
    }
    receiveLive(interruptionNote(m_sessionId, after));
}

void GatewayConsoleViewModel::requestResume() {
    startDetached(resume());
}

QCoro::Task<void> GatewayConsoleViewModel::resume() {
    QPointer<GatewayConsoleViewModel> self(this);
    const quint64 errorSerial = m_errorSerial;
    std::exception_ptr failure;
    try {
        co_await m_api.resumeSession(m_sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        setError("Failed to resume session: ", failure, true);
    } else if (m_errorSerial == errorSerial) {
        // A newer failure, reported while this request ran, stays.
        clearError();
    }
}

void GatewayConsoleViewModel::submitApproval(const std::string& action, const std::string& feedback) {
    if (!m_approvalRequest || !m_approvalRequest->toolCallId) {
        return;
    }
    if (!m_approvalConfirmed) {
        logLine("Approval of " + *m_approvalRequest->toolCallId +
                " held back: not confirmed by the gateway yet");
        return;
    }
    setSubmittingApproval(true);
    startDetached(authorize(*m_approvalRequest->toolCallId, action, feedback));
}

QCoro::Task<void> GatewayConsoleViewModel::authorize(std::string toolCallId, std::string action,
                                                     std::string feedback) {
    QPointer<GatewayConsoleViewModel> self(this);
    const quint64 errorSerial = m_errorSerial;
    std::exception_ptr failure;
    try {
        co_await m_api.authorizeToolCall(m_sessionId, toolCallId, action, feedback);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        setError("Failed to authorize tool: ", failure, true);
    } else if (m_errorSerial == errorSerial) {
        // A newer failure, reported while this request ran, stays.
        clearError();
    }
    setSubmittingApproval(false);
}

void GatewayConsoleViewModel::submitPromptAnswer(std::vector<InteractivePromptResponseItem> responses,
                                                 bool cancelled) {
    if (!m_promptRequest || !m_promptRequest->promptId) {
        return;
    }
    if (!m_promptConfirmed) {
        logLine("Answer to " + *m_promptRequest->promptId + " held back: not confirmed by the gateway yet");
        return;
    }
    setSubmittingPromptAnswer(true);
    startDetached(answerPrompt(*m_promptRequest->promptId, std::move(responses), cancelled));
}

QCoro::Task<void> GatewayConsoleViewModel::answerPrompt(std::string promptId,
                                                        std::vector<InteractivePromptResponseItem> responses,
                                                        bool cancelled) {
    QPointer<GatewayConsoleViewModel> self(this);
    const quint64 errorSerial = m_errorSerial;
    std::exception_ptr failure;
    try {
        co_await m_api.answerInteractivePrompt(m_sessionId, promptId, std::move(responses), cancelled);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        setError("Failed to answer interactive prompt: ", failure, true);
    } else if (m_errorSerial == errorSerial) {
        // A newer failure, reported while this request ran, stays.
        clearError();
    }
    setSubmittingPromptAnswer(false);
}

void GatewayConsoleViewModel::refreshArtifacts() {
    startDetached(fetchArtifacts());
}

QCoro::Task<void> GatewayConsoleViewModel::fetchArtifacts() {
    QPointer<GatewayConsoleViewModel> self(this);
    std::vector<GatewayArtifact> list;
    std::exception_ptr failure;
    try {
        // The console's own: a console closed before the answer ends it.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_api.listSessionArtifacts(m_sessionId);
        }();
        list = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        setError("Failed to fetch artifacts: ", failure, false);
        co_return;
    }
    m_artifacts = std::move(list);
    emit artifactsChanged();
}

void GatewayConsoleViewModel::refreshSessionAndCommands() {
    startDetached(fetchSessionAndCommands());
}

QCoro::Task<void> GatewayConsoleViewModel::fetchSessionAndCommands() {
    QPointer<GatewayConsoleViewModel> self(this);
    try {
        // Both reads are the console's own, each marked where it starts.
        auto reading = [this] {
            const GatewayRequestOwner owned(this);
            return m_api.getSessionDetails(m_sessionId);
        }();
        SessionDetails details = co_await std::move(reading);
        if (!self) {
            co_return;
        }
        confirmPendingFromHistory(details.history);
        if (!details.session.context) {
            co_return;
        }
        const SessionContext& context = *details.session.context;
        m_workspacePath = context.workspacePath;
        auto listing = [this, &context] {
            const GatewayRequestOwner owned(this);
            return m_api.listSlashCommands(context.workspacePath, context.runtimeKind);
        }();
        auto commands = co_await std::move(listing);
        if (!self) {
            co_return;
        }
        m_slashCommands = std::move(commands);
        emit slashCommandsChanged();
    } catch (...) {
        if (self) {
            setError("Failed to fetch session or commands: ", std::current_exception(), false);
        }
    }
}

QCoro::Task<QString> GatewayConsoleViewModel::prepareArtifact(std::string artifactId,
                                                              std::optional<std::string> localPath) {
    if (auto local = artifactfiles::openableLocalPath(localPath, m_workspacePath, m_api.isMasterNode())) {
        co_return *local;
    }
    const QString name = artifactfiles::sanitizedFileName(localPath, artifactId);
    // The console's own: a console closed during the download ends it.
    auto download = [this, &artifactId] {
        const GatewayRequestOwner owned(this);
        return m_api.exportArtifact(artifactId);
    }();
    const QByteArray bytes = co_await std::move(download);
    co_return artifactfiles::writeDownload(bytes, name);
}
