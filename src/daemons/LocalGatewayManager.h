#pragma once

// The local daemon supervisor: the state of the five engines this machine
// runs (the gateway with its two runtimes, the vector store, the model-routing
// proxy and the local model server), the two daemons it launches itself, the
// start pipeline, orderly stop, stale-daemon clean-up, port-conflict
// handling, exit supervision with restarts, and the installers.
//
// Main thread only. Blocking work (process waits, /proc scans) goes to a
// worker pool and is awaited; nothing here throws to its callers: failures
// end in an engine's error state.

#include "daemons/DaemonConfig.h"
#include "daemons/DaemonHooks.h"
#include "daemons/DaemonLifecycleActor.h"
#include "daemons/DaemonOutputCapture.h"
#include "daemons/DaemonRegistry.h"
#include "daemons/GatewayState.h"
#include "daemons/SecretRedactor.h"
#include "daemons/ServiceProbe.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

class EventBus;
class Preferences;
namespace proc {
struct OutputFiles;
}

class LocalGatewayManager : public QObject {
    Q_OBJECT
public:
    enum class Engine { antigravity, claude, ollama, chromadb, litellm };
    // "Antigravity", "Claude", "Ollama", "ChromaDB", "LiteLLM".
    Q_ENUM(Engine)
    static QString kindText(Engine engine);

    static LocalGatewayManager& shared();
    LocalGatewayManager(DaemonConfig config, Preferences& preferences, EventBus& bus, DaemonHooks hooks = {},
                        QObject* parent = nullptr);
    ~LocalGatewayManager() override;

    // The shell plugs in the provider registry and the secret stores here.
    void setHooks(DaemonHooks hooks);

    // Ends pending restarts and health waits; nothing more starts on its own
    // afterwards. pendingWork() counts the restarts and installers still
    // winding down, so an owner can wait for them before destroying this.
    void standDown();
    int pendingWork() const { return m_pendingWork; }

    // Engine states. Every assignment publishes daemonStateChanged; only a
    // change emits engineStateChanged.
    const GatewayState& state(Engine engine) const;
    void setState(Engine engine, GatewayState state);
    const GatewayState& antigravityState() const { return state(Engine::antigravity); }
    const GatewayState& claudeState() const { return state(Engine::claude); }
    const GatewayState& ollamaState() const { return state(Engine::ollama); }
    const GatewayState& chromadbState() const { return state(Engine::chromadb); }
    const GatewayState& litellmState() const { return state(Engine::litellm); }

    // The last 2,000 characters of each daemon's standard output and error
    // by service id ("gateway", "litellm", "ollama"), secrets redacted; an
    // entry starts empty at each launch and follows the daemon's output.
    const QMap<QString, QString>& lastStdoutTail() const { return m_lastStdoutTail; }
    const QMap<QString, QString>& lastStderrTail() const { return m_lastStderrTail; }
    // `text` with every secret the supervisor handed to a daemon replaced by
    // SecretRedactor::mask(). Whatever shows daemon output passes it through
    // this once more when it shows it: a key handed over later is caught too.
    QString redactSecrets(const QString& text) const { return m_redactor.redact(text); }
    const SecretRedactor& secretRedactor() const { return m_redactor; }
    // The capture files of a service's daemon, for tests and diagnostics.
    QString outputFilePath(const QString& serviceId, DaemonOutputCapture::Stream stream) const {
        return m_capture->path(serviceId, stream);
    }
    // Reads the capture files now instead of at the next poll.
    void refreshOutputTails() { m_capture->poll(); }
    // The standard-error tail an exit record of the service keeps: read
    // afresh, secrets redacted; none when nothing was recorded.
    std::optional<QString> exitRecordTail(const QString& serviceId);
    const QMap<QString, QString>& lastCrashReason() const { return m_lastCrashReason; }
    const QList<PortConflict>& portConflicts() const { return m_portConflicts; }
    bool hasStartedThisLaunch() const { return m_hasStartedThisLaunch; }
    const std::optional<ManagedDaemon>& antigravityDaemon() const { return m_antigravityDaemon; }
    const std::optional<ManagedDaemon>& litellmDaemon() const { return m_litellmDaemon; }
    bool isStopping() const { return m_isStopping; }
    qint64 antigravityRetryCount() const { return m_antigravityRetryCount; }
    qint64 litellmRetryCount() const { return m_litellmRetryCount; }
    qint64 maxRetries() const { return m_config.maxRetries; }
    DaemonLifecycleActor& lifecycleActor() { return m_lifecycle; }
    const QString& venvPath() const { return m_config.venvPath; }
    const DaemonConfig& config() const { return m_config; }
    DaemonRegistry& registry() { return *m_registry; }
    ServiceProbe& probe() { return *m_probe; }

    // Finds the local services' ports, stores each under "detected_<id>Port"
    // and announces them with daemonPortsDetected. The start pipeline ends
    // with it; the settings page's auto-detection runs it on demand.
    QCoro::Task<std::map<QString, int>> detectDaemonPorts();

    // Port readings.
    int detectedOllamaPort() const;
    int detectedLiteLLMPort() const;
    // The gateway port from the Master's own "antigravityEndpoint" (8001 when
    // it names none; a stored :8000 or :8002 is rewritten to :8001). While
    // the stored endpoints are still a Client's (a switch to Master not yet
    // handled), the Master's set-aside one counts, never the Client's URL.
    qint64 configuredGatewayPort();
    // The mesh host name of the Master, as stored; none when missing or empty.
    std::optional<QString> masterTailscaleDNS() const;

    // Start paths. The pipeline runs once per launch: the automatic triggers
    // (bootstrap, startDaemonsIfNeeded) stand down once a start was
    // triggered; startDaemonsExclusively (the user's own start) always runs.
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> startDaemonsExclusively();
    QCoro::Task<void> startDaemonsIfNeeded();
    QCoro::Task<void> startAllDaemons();

    // Process layer.
    QCoro::Task<std::optional<ManagedDaemon>> spawnInProcessGroup(QStringList args, QMap<QString, QString> extraEnv,
                                                                  QString workDir, QString kind, qint64 port);
    QCoro::Task<std::pair<bool, QString>> runCommand(QString executable, QStringList args, QString workDir);
    QCoro::Task<QString> listeningPID(int port);
    QCoro::Task<QString> pidsUsingPort(int port);
    std::optional<QString> resolveGatewayDirectory() const;

    // Where the gateway is looked for, in order, and whether it is there: the
    // packaged service beside the application, the development checkout's
    // services/gateway, and the fallback folder in the home folder.
    struct GatewayLookup {
        bool found = false;
        QStringList places;
        // Where a user puts the gateway's folder.
        QString fallbackDir;
        // The tool that runs a gateway folder.
        bool uvFound = false;
    };
    GatewayLookup lookForGateway() const;
    // The installer of `engine` has what it needs: Python 3 for the gateway's
    // environment, that environment for the packages installed into it. The
    // local model server comes from the system's packages: none runs here.
    bool canRunInstaller(Engine engine) const;
    // Why the last gateway launch failed before any process ran; empty: it
    // did not, or the process itself failed.
    const QString& gatewayLaunchFailure() const { return m_gatewayLaunchFailure; }

    // Stopping.
    QCoro::Task<void> stopAllDaemons();
    // Unregisters the daemon's kind afterwards unless told otherwise.
    QCoro::Task<void> terminateDaemon(std::optional<ManagedDaemon> daemon, bool unregisterRecord = true);
    QCoro::Task<void> cleanupStaleDaemons();

    // Launches.
    QCoro::Task<std::optional<ManagedDaemon>> launchGatewayProcess(qint64 port);
    QCoro::Task<std::optional<ManagedDaemon>> launchLiteLLM();
    QCoro::Task<void> startOllama();

    // Port conflicts.
    QCoro::Task<bool> ensurePortAvailable(qint64 port, QString kind);

    // Installation.
    QCoro::Task<void> checkInstallation();
    void installAntigravitySDK();
    void installChromaDB();
    void installLiteLLM();
    void installClaudeAgentSDK();
    void installOllama();
    bool isInstallerRunning(Engine engine) const { return m_installing.count(engine) > 0; }
    std::optional<QString> findPython3() const;
    std::optional<QString> findExecutable(const QString& name) const;

    // Exit supervision.
    static std::optional<QString> classifyGatewayFailure(const QString& errorOutput, qint64 port);
    QString gatewayExitReason(std::optional<int> status, qint64 port) const;
    // What a daemon's exit watcher reports: an exit the supervisor caused
    // itself is dropped, any other goes on to the daemon's exit handling.
    void daemonExited(const ManagedDaemon& daemon, std::optional<int> status);
    // An exit the supervisor did not cause: a crash unless a stop is in progress.
    void handleGatewayExit(pid_t pid, std::optional<int> status, qint64 port);
    void handleLiteLLMExit(pid_t pid, std::optional<int> status);

signals:
    void engineStateChanged(LocalGatewayManager::Engine engine);
    void diagnosticsChanged();
    void portConflictsChanged();
    void daemonsChanged();
    void flagsChanged();
    // A tail of lastStdoutTail or lastStderrTail changed.
    void outputTailsChanged(const QString& serviceId);
    // Posted after every port detection; {"ports": {id: port}}.
    void daemonPortsDetected(const QVariantMap& userInfo);
    // An installer finished (with the engine's final state set).
    void installerFinished(LocalGatewayManager::Engine engine);
    // The restarts of `kind` that are waiting out their delay no longer run.
    void restartsCancelled(const QString& kind);

private:
    QString bindHost() const;
    // Empties the service's tails and follows its freshly truncated files.
    proc::OutputFiles beginCapture(const QString& serviceId);
    void storeTail(const QString& serviceId, DaemonOutputCapture::Stream stream, const QString& text);
    void setDaemon(const QString& kind, std::optional<ManagedDaemon> daemon);
    void watchDaemon(const ManagedDaemon& daemon);
    void expectExit(pid_t pid, qint64 startTime);
    void appendConflict(PortConflict conflict);
    void clearConflicts();
    QCoro::Task<void> retryLaunch(QString kind, std::chrono::milliseconds delay, qint64 port, quint64 generation);
    quint64 bumpRestartGeneration(const QString& kind);
    void runInstaller(Engine engine, QStringList packages, bool abi3Forward, QString failurePrefix);
    QString installerRequirementsFile(const QString& name, const QStringList& packages, QString* error) const;

    DaemonConfig m_config;
    Preferences& m_prefs;
    EventBus& m_bus;
    DaemonHooks m_hooks;
    std::unique_ptr<DaemonRegistry> m_registry;
    std::unique_ptr<ServiceProbe> m_probe;

    std::map<Engine, GatewayState> m_states;
    QMap<QString, QString> m_lastStdoutTail;
    QMap<QString, QString> m_lastStderrTail;
    QMap<QString, QString> m_lastCrashReason;
    QString m_gatewayLaunchFailure;
    SecretRedactor m_redactor;
    std::unique_ptr<DaemonOutputCapture> m_capture;
    QList<PortConflict> m_portConflicts;
    bool m_hasStartedThisLaunch = false;
    std::optional<ManagedDaemon> m_antigravityDaemon;
    std::optional<ManagedDaemon> m_litellmDaemon;
    bool m_isStopping = false;
    qint64 m_antigravityRetryCount = 0;
    qint64 m_litellmRetryCount = 0;
    DaemonLifecycleActor m_lifecycle;

    // A process by pid and start time: a pid alone may since name anyone.
    using ProcessKey = std::pair<pid_t, qint64>;
    // Daemons whose exit watcher has not reported yet.
    std::set<ProcessKey> m_watched;
    // Watched daemons the supervisor is ending on purpose: their exits are no
    // crashes. Only watched daemons enter, and each leaves when its exit is
    // reported, so no entry outlives its process.
    std::set<ProcessKey> m_expectedExits;
    // A pending restart runs only while its kind's generation is unchanged;
    // a stop or a new pipeline run moves it on.
    std::map<QString, quint64> m_restartGeneration;
    std::set<Engine> m_installing;
    int m_pendingWork = 0;
    // Counts a coroutine in m_pendingWork while it lives; one that ends after
    // its supervisor leaves the count alone.
    struct PendingWork {
        QPointer<LocalGatewayManager> owner;
        explicit PendingWork(LocalGatewayManager* o) : owner(o) { ++owner->m_pendingWork; }
        PendingWork(const PendingWork&) = delete;
        PendingWork& operator=(const PendingWork&) = delete;
        ~PendingWork() {
            if (owner) {
                --owner->m_pendingWork;
            }
        }
    };
};
