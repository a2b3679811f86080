#include "daemons/LocalGatewayManager.h"

#include "core/EventBus.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/ProviderRefreshHook.h"
#include "daemons/DaemonLog.h"
#include "daemons/ExitWatcher.h"
#include "daemons/ProcessControl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <qcoro/qcorotimer.h>

#include <csignal>
#include <cstring>

#include <unistd.h>
#include <limits>

namespace {
const QString kGateway = QStringLiteral("gateway");
const QString kLiteLLM = QStringLiteral("litellm");
} // namespace

QString LocalGatewayManager::kindText(Engine engine) {
    switch (engine) {
    case Engine::antigravity: return QStringLiteral("Antigravity");
    case Engine::claude: return QStringLiteral("Claude");
    case Engine::ollama: return QStringLiteral("Ollama");
    case Engine::chromadb: return QStringLiteral("ChromaDB");
    case Engine::litellm: return QStringLiteral("LiteLLM");
    }
    return {};
}

LocalGatewayManager& LocalGatewayManager::shared() {
    static LocalGatewayManager* instance =
        new LocalGatewayManager(DaemonConfig::defaults(), Preferences::shared(), EventBus::shared());
    return *instance;
}

LocalGatewayManager::LocalGatewayManager(DaemonConfig config, Preferences& preferences, EventBus& bus,
                                         DaemonHooks hooks, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_prefs(preferences), m_bus(bus),
      m_hooks(std::move(hooks)),
      m_registry(std::make_unique<DaemonRegistry>(m_config.registryDir, m_config.registryFile)),
      m_probe(std::make_unique<ServiceProbe>(m_config, preferences)), m_lifecycle(m_config.gatePoll) {
    if (!m_hooks.secrets) {
        m_hooks.secrets = std::make_shared<DaemonSecrets>();
    }
    // Stored directly: creating the supervisor publishes nothing.
    for (Engine e : {Engine::antigravity, Engine::claude, Engine::ollama, Engine::chromadb, Engine::litellm}) {
        m_states.emplace(e, GatewayState::checking());
    }
    m_prefs.registerDefaults({{QLatin1String(PrefKey::autoStartDaemons), true}});
    m_capture = std::make_unique<DaemonOutputCapture>(m_config.registryDir, m_config.outputPoll);
    m_capture->setFilter([this](QString text) { return m_redactor.redact(std::move(text)); });
    connect(m_capture.get(), &DaemonOutputCapture::tailRead, this, &LocalGatewayManager::storeTail);
}

LocalGatewayManager::~LocalGatewayManager() = default;

void LocalGatewayManager::setHooks(DaemonHooks hooks) {
    m_hooks = std::move(hooks);
    if (!m_hooks.secrets) {
        m_hooks.secrets = std::make_shared<DaemonSecrets>();
    }
}

void LocalGatewayManager::standDown() {
    m_isStopping = true;
    bumpRestartGeneration(kGateway);
    bumpRestartGeneration(kLiteLLM);
    m_probe->cancelAll();
    emit flagsChanged();
}

const GatewayState& LocalGatewayManager::state(Engine engine) const { return m_states.at(engine); }

void LocalGatewayManager::setState(Engine engine, GatewayState newState) {
    GatewayState& stored = m_states.at(engine);
    const bool changed = stored != newState;
    stored = std::move(newState);
    if (changed) {
        emit engineStateChanged(engine);
    }
    m_bus.publish(AppRuntimeEvent::daemonStateChanged(kindText(engine).toStdString(), stored.text().toStdString()));
}

void LocalGatewayManager::setDaemon(const QString& kind, std::optional<ManagedDaemon> daemon) {
    (kind == kGateway ? m_antigravityDaemon : m_litellmDaemon) = std::move(daemon);
    emit daemonsChanged();
}

void LocalGatewayManager::appendConflict(PortConflict conflict) {
    m_portConflicts.append(std::move(conflict));
    emit portConflictsChanged();
}

void LocalGatewayManager::clearConflicts() {
    m_portConflicts.clear();
    emit portConflictsChanged();
}

proc::OutputFiles LocalGatewayManager::beginCapture(const QString& serviceId) {
    // The folder holds the capture files and the registry: the user's only.
    QDir().mkpath(m_config.registryDir);
    QFile::setPermissions(m_config.registryDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_capture->follow(serviceId);
    m_lastStdoutTail.insert(serviceId, QString());
    m_lastStderrTail.insert(serviceId, QString());
    emit outputTailsChanged(serviceId);
    emit diagnosticsChanged();
    return {m_capture->path(serviceId, DaemonOutputCapture::Stream::out),
            m_capture->path(serviceId, DaemonOutputCapture::Stream::err)};
}

void LocalGatewayManager::storeTail(const QString& serviceId, DaemonOutputCapture::Stream stream,
                                    const QString& text) {
    QMap<QString, QString>& tails =
        stream == DaemonOutputCapture::Stream::out ? m_lastStdoutTail : m_lastStderrTail;
    const auto it = tails.constFind(serviceId);
    if (it != tails.cend() && *it == text) {
        return;
    }
    tails.insert(serviceId, text);
    emit outputTailsChanged(serviceId);
    emit diagnosticsChanged();
}

QString LocalGatewayManager::bindHost() const {
    return m_prefs.isMaster() ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
}

int LocalGatewayManager::detectedOllamaPort() const {
    const qint64 v = m_prefs.integer(PrefKey::detectedPortKey(QLatin1String(ServiceId::ollama)));
    return v > 0 && v <= 65535 ? static_cast<int>(v) : m_config.ollamaPort;
}

int LocalGatewayManager::detectedLiteLLMPort() const {
    const qint64 v = m_prefs.integer(PrefKey::detectedPortKey(QLatin1String(ServiceId::litellm)));
    return v > 0 && v <= 65535 ? static_cast<int>(v) : m_config.litellmPort;
}

qint64 LocalGatewayManager::configuredGatewayPort() {
    const bool clientsEndpoints =
        m_prefs.textOr(QLatin1String(PrefKey::endpointsNodeType), QString()) == QLatin1String("client");
    const QString key = clientsEndpoints ? PrefKey::roleEndpointKey(QStringLiteral("master"),
                                                                    QLatin1String(PrefKey::antigravityEndpoint))
                                         : QLatin1String(PrefKey::antigravityEndpoint);
    QString text = m_prefs.text(key).value_or(QString());
    if (text.endsWith(QLatin1String(":8000")) || text.endsWith(QLatin1String(":8002"))) {
        text.replace(QLatin1String(":8000"), QLatin1String(":8001"));
        text.replace(QLatin1String(":8002"), QLatin1String(":8001"));
        m_prefs.setText(key, text);
    }
    const QString piece = text.split(QLatin1Char(':')).last();
    if (piece.isEmpty()) {
        return m_config.defaultGatewayPort;
    }
    static const QRegularExpression form(QStringLiteral(R"(^[+-]?\d+$)"));
    bool ok = false;
    const qint64 port = form.match(piece).hasMatch() ? piece.toLongLong(&ok) : 0;
    // A port no socket can have would only fail later and less clearly.
    if (!ok || port < 1 || port > 65535) {
        return m_config.defaultGatewayPort;
    }
    return port;
}

std::optional<QString> LocalGatewayManager::masterTailscaleDNS() const {
    const auto v = m_prefs.text(PrefKey::masterTailscaleDNS);
    if (!v || v->isEmpty()) {
        return std::nullopt;
    }
    return v;
}

// ---- start paths ----

QCoro::Task<void> LocalGatewayManager::bootstrap() {
    const QPointer self(this);
    co_await checkInstallation();
    if (!self) {
        co_return;
    }
    if (!m_prefs.boolean(PrefKey::autoStartDaemons) || m_hasStartedThisLaunch) {
        co_return;
    }
    m_hasStartedThisLaunch = true;
    emit flagsChanged();
    // Not awaited: the bootstrap returns while the pipeline runs.
    [](QPointer<LocalGatewayManager> guard) -> QCoro::Task<void> {
        if (guard) {
            co_await guard->startDaemonsExclusively();
        }
    }(self);
}

QCoro::Task<void> LocalGatewayManager::startDaemonsExclusively() {
    if (!m_hasStartedThisLaunch) {
        m_hasStartedThisLaunch = true;
        emit flagsChanged();
    }
    const std::function<QCoro::Task<void>()> pipeline = [this]() { return startAllDaemons(); };
    co_await m_lifecycle.runExclusive(pipeline);
}

QCoro::Task<void> LocalGatewayManager::startDaemonsIfNeeded() {
    if (m_hasStartedThisLaunch) {
        co_return;
    }
    const bool autoStart = m_prefs.boolean(PrefKey::autoStartDaemons);
    if (!autoStart || !m_prefs.isMaster()) {
        co_return;
    }
    // Marked before the wait at the gate, so a trigger that arrives
    // meanwhile does not queue a second run.
    m_hasStartedThisLaunch = true;
    emit flagsChanged();
    const std::function<QCoro::Task<void>()> pipeline = [this]() { return startAllDaemons(); };
    co_await m_lifecycle.runExclusive(pipeline);
}

quint64 LocalGatewayManager::bumpRestartGeneration(const QString& kind) {
    const quint64 generation = ++m_restartGeneration[kind];
    emit restartsCancelled(kind);
    return generation;
}

QCoro::Task<void> LocalGatewayManager::startAllDaemons() {
    m_isStopping = false;
    m_antigravityRetryCount = 0;
    m_litellmRetryCount = 0;
    bumpRestartGeneration(kGateway);
    bumpRestartGeneration(kLiteLLM);
    emit flagsChanged();

    const QPointer self(this);
    const qint64 p = configuredGatewayPort();
    const QString ps = QString::number(p);
    co_await cleanupStaleDaemons();
    if (!self) {
        co_return;
    }

    // The gateway.
    const bool gatewayPortFree = co_await ensurePortAvailable(p, kGateway);
    if (!self) {
        co_return;
    }
    if (!gatewayPortFree) {
        setState(Engine::antigravity, GatewayState::error(QStringLiteral("Port ") + ps +
                                                          QStringLiteral(" is already used by another process.")));
        daemonlog::line(QStringLiteral("[Gateway] ❌ Port ") + ps + QStringLiteral(" conflict — cannot start"));
    } else {
        setState(Engine::antigravity, GatewayState::starting());
        std::optional<ManagedDaemon> daemon = co_await launchGatewayProcess(p);
        if (!self) {
            co_return;
        }
        setDaemon(kGateway, daemon);
        if (!daemon) {
            // The reason goes with the state: the card shows it, not only the log.
            const QString failure = m_gatewayLaunchFailure;
            setState(Engine::antigravity,
                     GatewayState::error(failure.isEmpty()
                                             ? QStringLiteral("Failed to launch gateway process")
                                             : QStringLiteral("Failed to launch gateway process: ") + failure));
            daemonlog::line(QStringLiteral("[Gateway] ❌ Failed to launch process"));
        } else {
            m_registry->registerDaemon(kGateway, daemon->pid, daemon->pgid, daemon->port, daemon->command,
                                       daemon->startTime);
            watchDaemon(*daemon);
            const QStringList paths{QStringLiteral("/api/v2/system/health"), QStringLiteral("/health")};
            const bool healthy =
                co_await m_probe->waitForHealthy(static_cast<int>(p), paths, m_config.daemonHealthTimeoutSeconds);
            if (!self) {
                co_return;
            }
            if (healthy) {
                setState(Engine::antigravity, GatewayState::running());
                for (Engine e : {Engine::chromadb, Engine::claude}) {
                    if (state(e).is(GatewayState::Kind::ready) || state(e).is(GatewayState::Kind::starting)) {
                        setState(e, GatewayState::running());
                    }
                }
                daemonlog::line(QStringLiteral("[Gateway] ✅ Healthy on port ") + ps);
            } else {
                setState(Engine::antigravity,
                         GatewayState::error(QStringLiteral("Health check timed out after %1s on port %2")
                                                 .arg(m_config.daemonHealthTimeoutSeconds)
                                                 .arg(p)));
                daemonlog::line(QStringLiteral("[Gateway] ❌ Health check timed out on port ") + ps);
            }
        }
    }

    // The model-routing proxy.
    const int lp = m_config.litellmPort;
    const QString lps = QString::number(lp);
    const bool proxyPortFree = co_await ensurePortAvailable(lp, kLiteLLM);
    if (!self) {
        co_return;
    }
    if (!proxyPortFree) {
        setState(Engine::litellm, GatewayState::error(QStringLiteral("Port ") + lps +
                                                      QStringLiteral(" is already used by another process.")));
        daemonlog::line(QStringLiteral("[LiteLLM] ❌ Port ") + lps + QStringLiteral(" conflict — cannot start"));
    } else {
        setState(Engine::litellm, GatewayState::starting());
        std::optional<ManagedDaemon> daemon = co_await launchLiteLLM();
        if (!self) {
            co_return;
        }
        setDaemon(kLiteLLM, daemon);
        if (!daemon) {
            setState(Engine::litellm, GatewayState::error(QStringLiteral("Failed to launch LiteLLM process")));
            daemonlog::line(QStringLiteral("[LiteLLM] ❌ Failed to launch process"));
        } else {
            m_registry->registerDaemon(kLiteLLM, daemon->pid, daemon->pgid, daemon->port, daemon->command,
                                       daemon->startTime);
            watchDaemon(*daemon);
            const QStringList paths{QStringLiteral("/health"), QStringLiteral("/v1/models")};
            const bool healthy = co_await m_probe->waitForHealthy(lp, paths, m_config.daemonHealthTimeoutSeconds);
            if (!self) {
                co_return;
            }
            if (healthy) {
                setState(Engine::litellm, GatewayState::running());
                daemonlog::line(QStringLiteral("[LiteLLM] ✅ Healthy on port ") + lps);
            } else {
                setState(Engine::litellm, GatewayState::error(QStringLiteral("Health check timed out after %1s on port %2")
                                                                  .arg(m_config.daemonHealthTimeoutSeconds)
                                                                  .arg(lp)));
                daemonlog::line(QStringLiteral("[LiteLLM] ❌ Health check timed out on port ") + lps);
            }
        }
    }

    co_await startOllama();
    if (!self) {
        co_return;
    }

    co_await detectDaemonPorts();
    if (!self) {
        co_return;
    }

    if (m_hooks.syncSystemProviders) {
        // A copy: the hook's state stays with its run even if this goes first.
        const std::function<QCoro::Task<void>()> sync = m_hooks.syncSystemProviders;
        co_await sync();
        if (!self) {
            co_return;
        }
    }
    if (m_hooks.providerRefresh) {
        co_await m_hooks.providerRefresh->refreshProvidersKeyed();
    }
    daemonlog::line(QStringLiteral("[Startup] ✅ Pipeline complete"));
}

QCoro::Task<std::map<QString, int>> LocalGatewayManager::detectDaemonPorts() {
    const QPointer self(this);
    const std::map<QString, int> ports = co_await m_probe->detectDaemonPorts();
    if (!self) {
        co_return std::map<QString, int>{};
    }
    QVariantMap portMap;
    for (const auto& [id, port] : ports) {
        m_prefs.setInteger(PrefKey::detectedPortKey(id), port);
        portMap.insert(id, port);
    }
    emit daemonPortsDetected(QVariantMap{{QStringLiteral("ports"), portMap}});
    co_return ports;
}

// ---- process layer ----

QCoro::Task<std::optional<ManagedDaemon>> LocalGatewayManager::spawnInProcessGroup(QStringList args,
                                                                                   QMap<QString, QString> extraEnv,
                                                                                   QString workDir, QString kind,
                                                                                   qint64 port) {
    if (args.isEmpty()) {
        co_return std::nullopt;
    }
    const QStringList env = proc::launchEnvironment(m_config.searchPathPrefix, m_config.fallbackPath, extraEnv);
    // Awaited as a named future: a statement with co_await holds no
    // temporaries that GCC 12 could destroy twice.
    const proc::OutputFiles files = beginCapture(kind);
    const QFuture<proc::SpawnResult> spawned = proc::offMainThread(
        [args, env, workDir, files] { return proc::spawnDaemon(args, env, workDir, files); });
    const proc::SpawnResult r = co_await takeWhenDone(spawned);
    if (r.pid <= 0) {
        daemonlog::line(QStringLiteral("[ProcessGroup] posix_spawn failed for %1: errno=%2 (%3)")
                            .arg(kind)
                            .arg(r.error)
                            .arg(QString::fromLocal8Bit(std::strerror(r.error))));
        co_return std::nullopt;
    }
    ManagedDaemon d;
    d.pid = r.pid;
    d.pgid = ::getpgid(r.pid);
    if (d.pgid < 0) {
        d.pgid = r.pid; // already gone; the exit watcher reports it
    }
    d.kind = kind;
    d.port = port;
    d.command = args.join(QLatin1Char(' '));
    d.launchedAt = QDateTime::currentDateTimeUtc();
    if (const auto st = proc::readStat(r.pid)) {
        d.startTime = st->startTime;
    }
    daemonlog::line(QStringLiteral("[ProcessGroup] Spawned %1: PID=%2 PGID=%3 CMD=%4")
                        .arg(kind)
                        .arg(d.pid)
                        .arg(d.pgid)
                        .arg(d.command));
    co_return d;
}

void LocalGatewayManager::watchDaemon(const ManagedDaemon& daemon) {
    m_watched.insert({daemon.pid, daemon.startTime});
    ExitWatcher::watch(daemon.pid, this,
                       [this, daemon](pid_t, std::optional<int> status) { daemonExited(daemon, status); });
}

void LocalGatewayManager::daemonExited(const ManagedDaemon& daemon, std::optional<int> status) {
    const ProcessKey key{daemon.pid, daemon.startTime};
    m_watched.erase(key);
    if (m_expectedExits.erase(key) > 0) {
        return;
    }
    if (daemon.kind == kGateway) {
        handleGatewayExit(daemon.pid, status, daemon.port);
    } else {
        handleLiteLLMExit(daemon.pid, status);
    }
}

void LocalGatewayManager::expectExit(pid_t pid, qint64 startTime) {
    // Anything else never reports an exit here, so an entry for it would only
    // linger until its pid names a daemon of ours.
    if (m_watched.count({pid, startTime}) > 0) {
        m_expectedExits.insert({pid, startTime});
    }
}

QCoro::Task<std::pair<bool, QString>> LocalGatewayManager::runCommand(QString executable, QStringList args,
                                                                      QString workDir) {
    proc::ChildOptions options;
    options.env = proc::launchEnvironment(m_config.searchPathPrefix, m_config.fallbackPath);
    options.workDir = workDir;
    options.captureErr = true;
    const QFuture<proc::ChildResult> ran =
        proc::offMainThread([executable, args, options] { return proc::runChild(executable, args, options); });
    const proc::ChildResult r = co_await takeWhenDone(ran);
    if (!r.launched) {
        co_return std::make_pair(false, r.launchError);
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(r.err);
    if (decoder.hasError()) {
        text.clear();
    }
    co_return std::make_pair(r.exitStatus && *r.exitStatus == 0, text);
}

QCoro::Task<QString> LocalGatewayManager::listeningPID(int port) {
    const QFuture<QString> query = proc::offMainThread([port] { return proc::listeningPID(port); });
    const QString pid = co_await takeWhenDone(query);
    co_return pid;
}

QCoro::Task<QString> LocalGatewayManager::pidsUsingPort(int port) {
    const QFuture<QString> query = proc::offMainThread([port] { return proc::pidsUsingPort(port); });
    const QString pids = co_await takeWhenDone(query);
    co_return pids;
}

LocalGatewayManager::GatewayLookup LocalGatewayManager::lookForGateway() const {
    GatewayLookup lookup;
    if (!m_config.packagedGatewayPath.isEmpty()) {
        lookup.places << m_config.packagedGatewayPath;
    }
    if (!m_config.projectDir.isEmpty()) {
        const QString project = QDir::cleanPath(m_config.projectDir);
        lookup.places << QFileInfo(project).path() + QStringLiteral("/services/gateway")
                      << project + QStringLiteral("/services/gateway");
    }
    lookup.places << m_config.gatewayFallbackDir;
    lookup.fallbackDir = m_config.gatewayFallbackDir;
    for (const QString& c : m_config.uvCandidates) {
        lookup.uvFound = lookup.uvFound || QFileInfo(c).isExecutable();
    }
    const QFileInfo packaged(m_config.packagedGatewayPath);
    lookup.found = (!m_config.packagedGatewayPath.isEmpty() && packaged.isFile() && packaged.isExecutable()) ||
                   resolveGatewayDirectory().has_value();
    return lookup;
}

bool LocalGatewayManager::canRunInstaller(Engine engine) const {
    switch (engine) {
    case Engine::antigravity:
        return findPython3().has_value();
    case Engine::chromadb:
    case Engine::litellm:
    case Engine::claude:
        return QFileInfo::exists(m_config.venvPath + QStringLiteral("/bin/python3"));
    case Engine::ollama:
        return false;
    }
    return false;
}

std::optional<QString> LocalGatewayManager::resolveGatewayDirectory() const {
    if (!m_config.projectDir.isEmpty()) {
        const QString project = QDir::cleanPath(m_config.projectDir);
        const QString a = QFileInfo(project).path() + QStringLiteral("/services/gateway");
        if (QFileInfo(a + QStringLiteral("/gateway/main.py")).isFile()) {
            return a;
        }
        const QString b = project + QStringLiteral("/services/gateway");
        if (QFileInfo(b + QStringLiteral("/gateway/main.py")).isFile()) {
            return b;
        }
    }
    if (QFileInfo::exists(m_config.gatewayFallbackDir)) {
        return m_config.gatewayFallbackDir;
    }
    return std::nullopt;
}

// ---- stopping ----

QCoro::Task<void> LocalGatewayManager::terminateDaemon(std::optional<ManagedDaemon> daemon, bool unregisterRecord) {
    if (!daemon) {
        co_return;
    }
    const QPointer self(this);
    const ManagedDaemon d = *daemon;
    auto alive = [&d] { return proc::isRecordedProcess(d.pid, d.pgid, d.startTime); };
    if (!alive()) {
        co_return;
    }
    expectExit(d.pid, d.startTime);
    proc::signalRecorded(d.pid, d.pgid, d.startTime, SIGTERM);
    QDeadlineTimer deadline(m_config.terminateGrace);
    while (alive() && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(m_config.terminatePoll);
        if (!self) {
            co_return;
        }
    }
    if (alive()) {
        proc::signalRecorded(d.pid, d.pgid, d.startTime, SIGINT);
        co_await QCoro::sleepFor(m_config.interruptWait);
        if (!self) {
            co_return;
        }
    }
    if (alive()) {
        proc::signalRecorded(d.pid, d.pgid, d.startTime, SIGKILL);
        // Wait (bounded) for the kill to land, so the port is free for whoever comes next.
        QDeadlineTimer gone(m_config.interruptWait);
        while (alive() && !gone.hasExpired()) {
            co_await QCoro::sleepFor(m_config.terminatePoll);
            if (!self) {
                co_return;
            }
        }
    }
    if (unregisterRecord) {
        m_registry->unregister(d.kind);
    }
}

QCoro::Task<void> LocalGatewayManager::stopAllDaemons() {
    // Coroutine arguments are passed as named values throughout: GCC 12
    // destroys a temporary argument of a coroutine twice.
    const std::function<QCoro::Task<void>()> stop = [this]() -> QCoro::Task<void> {
        const QPointer self(this);
        m_isStopping = true;
        // Pending restarts stand down, and a later trigger may start again.
        bumpRestartGeneration(kGateway);
        bumpRestartGeneration(kLiteLLM);
        m_hasStartedThisLaunch = false;
        emit flagsChanged();
        for (Engine e : {Engine::antigravity, Engine::litellm, Engine::chromadb, Engine::claude}) {
            if (state(e).is(GatewayState::Kind::running) || state(e).is(GatewayState::Kind::starting)) {
                setState(e, GatewayState::stopping());
            }
        }
        co_await terminateDaemon(m_antigravityDaemon);
        if (!self) {
            co_return;
        }
        setDaemon(kGateway, std::nullopt);
        co_await terminateDaemon(m_litellmDaemon);
        if (!self) {
            co_return;
        }
        setDaemon(kLiteLLM, std::nullopt);
        for (Engine e : {Engine::antigravity, Engine::chromadb, Engine::litellm, Engine::claude}) {
            if (state(e).is(GatewayState::Kind::stopping)) {
                setState(e, GatewayState::ready());
            }
        }
    };
    co_await m_lifecycle.runExclusive(stop);
}

QCoro::Task<void> LocalGatewayManager::cleanupStaleDaemons() {
    const QPointer self(this);
    co_await terminateDaemon(m_antigravityDaemon);
    if (!self) {
        co_return;
    }
    setDaemon(kGateway, std::nullopt);
    co_await terminateDaemon(m_litellmDaemon);
    if (!self) {
        co_return;
    }
    setDaemon(kLiteLLM, std::nullopt);

    const std::vector<DaemonRecord> records = m_registry->liveOwnedRecords();
    if (records.empty()) {
        m_registry->prune();
        clearConflicts();
        co_return;
    }
    for (const DaemonRecord& r : records) {
        daemonlog::line(QStringLiteral("[Cleanup] Terminating owned stale daemon: %1 PID=%2 PGID=%3")
                            .arg(r.kind)
                            .arg(r.pid)
                            .arg(r.pgid));
        expectExit(r.pid, r.processStartTime.value_or(0));
        proc::signalRecorded(r.pid, r.pgid, r.processStartTime.value_or(0), SIGTERM);
    }
    co_await QCoro::sleepFor(m_config.staleTermWait);
    if (!self) {
        co_return;
    }
    for (const DaemonRecord& r : records) {
        if (proc::signalRecorded(r.pid, r.pgid, r.processStartTime.value_or(0), SIGKILL)) {
            daemonlog::line(QStringLiteral("[Cleanup] Force-killed stale daemon: %1 PID=%2").arg(r.kind).arg(r.pid));
        }
        m_registry->unregister(r.kind);
    }
    co_await QCoro::sleepFor(m_config.staleSettle);
    if (!self) {
        co_return;
    }
    m_registry->prune();
    clearConflicts();
}
