// The launches of the supervisor: the gateway, the model-routing proxy and
// the local model server, and the port check before a launch.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "daemons/DaemonLog.h"
#include "daemons/ExitWatcher.h"
#include "daemons/LocalGatewayManager.h"
#include "daemons/ProcessControl.h"
#include "daemons/ProxyConfiguration.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <csignal>
#include <limits>

namespace {

// These texts are lookup keys, not only labels: the stderr tail is stored under the first, the
// proxy's daemon record is cleared under the second, and both go to the spawn as the daemon's
// kind. A different spelling in one place would split the state of one daemon in two.
const QString kGateway = QStringLiteral("gateway");
const QString kLiteLLM = QStringLiteral("litellm");

// The file test matters because directories usually carry the execute bit as well; without it a
// folder at the configured path would pass as a program.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace

// ---- gateway ----

QCoro::Task<std::optional<ManagedDaemon>> LocalGatewayManager::launchGatewayProcess(qint64 port) {
    // The object can be destroyed while the coroutine is suspended, so every await that is
    // followed by member access has a check of this pointer in between. Keep that pattern when
    // adding an await: a member touched before the check may belong to a deleted object.
    const QPointer self(this);
    // Cleared at the start so that a reason left by an earlier attempt is not shown for this one.
    // The early exits below that end the launch set it again.
    m_gatewayLaunchFailure.clear();
    const QString executable = m_config.packagedGatewayPath;
    // The answer is taken once and reused after the logging, so the command and the checks below
    // follow the same mode even if the file changes in between.
    const bool packaged = isExecutableFile(executable);
    const QString host = bindHost();
    const QString portText = QString::number(port);
    QStringList args;
    QString workDir;
    std::optional<QString> tool;

    if (packaged) {
        args = {executable, QStringLiteral("--host"), host, QStringLiteral("--port"), portText};
        daemonlog::line(QStringLiteral("[Gateway] Mode: PACKAGED"));
        daemonlog::line(QStringLiteral("[Gateway] Binary: ") + executable);
    } else {
        // The first executable candidate wins, so the order of the configured list is the order of
        // preference.
        for (const QString& candidate : m_config.uvCandidates) {
            if (isExecutableFile(candidate)) {
                tool = candidate;
                break;
            }
        }
        // The found tool runs the gateway; naming one that does not exist
        // would only fail at the spawn.
        args = {tool.value_or(m_config.uvCandidates.value(0)), QStringLiteral("run"), QStringLiteral("uvicorn"),
                QStringLiteral("gateway.main:app"), QStringLiteral("--host"), host, QStringLiteral("--port"), portText};
        // A missing directory does not return at once: the places tried and the command are logged
        // first, and the empty workDir stops the launch further down.
        const auto dir = resolveGatewayDirectory();
        if (!dir) {
            daemonlog::line(QStringLiteral("[Gateway] ⚠️ Mode: DEV but no valid gateway path found!"));
            if (!m_config.projectDir.isEmpty()) {
                const QString project = QDir::cleanPath(m_config.projectDir);
                daemonlog::line(QStringLiteral("[Gateway]   PROJECT_DIR = ") + m_config.projectDir);
                daemonlog::line(QStringLiteral("[Gateway]   Tried: ") + QFileInfo(project).path() +
                                QStringLiteral("/services/gateway"));
                daemonlog::line(QStringLiteral("[Gateway]   Tried: ") + project + QStringLiteral("/services/gateway"));
            } else {
                daemonlog::line(QStringLiteral("[Gateway]   PROJECT_DIR not set"));
            }
            daemonlog::line(QStringLiteral("[Gateway]   Tried: ") + m_config.gatewayFallbackDir);
        } else {
            workDir = *dir;
            daemonlog::line(QStringLiteral("[Gateway] Mode: DEV"));
            daemonlog::line(QStringLiteral("[Gateway] cwd: ") + workDir);
            daemonlog::line(QStringLiteral("[Gateway] gateway/main.py exists: ") +
                            (QFileInfo(workDir + QStringLiteral("/gateway/main.py")).isFile() ? QStringLiteral("true")
                                                                                              : QStringLiteral("false")));
        }
    }
    // Logged before the checks, so the log shows the intended command of an aborted launch too.
    // Without a usable tool its first word is just the first candidate, or empty for an empty
    // list; that command is never run, because the checks below return first.
    daemonlog::line(QStringLiteral("[Gateway] Command: ") + args.join(QLatin1Char(' ')));
    daemonlog::line(QStringLiteral("[Gateway] Port: ") + portText);

    // The checks apply to the source folder only; a packaged binary goes straight to the spawn.
    // The folder is tested before the tool, so when both are missing the reported reason is the
    // folder.
    if (!packaged) {
        if (workDir.isEmpty()) {
            daemonlog::line(QStringLiteral("[Gateway] ❌ Cannot start daemon — no gateway directory found. Aborting."));
            // Short: the card's status row shows it; the card lists the places.
            m_gatewayLaunchFailure = QStringLiteral("the gateway is not installed");
            co_return std::nullopt;
        }
        if (!tool) {
            daemonlog::line(QStringLiteral("[Gateway] ❌ uv not found; cannot run the gateway from its source folder."));
            m_gatewayLaunchFailure = QStringLiteral("uv, which runs the gateway's folder, is not installed");
            co_return std::nullopt;
        }
        // Importing the module in a short-lived process brings up missing packages and syntax
        // errors here, with their stderr, instead of as a daemon that dies right after its start.
        // It runs through the same tool and in the same folder as the real launch, so both see the
        // same environment.
        const QStringList importCheck{QStringLiteral("run"), QStringLiteral("python"), QStringLiteral("-c"),
                                      QStringLiteral("import gateway.main")};
        const QString uvTool = *tool;
        const std::pair<bool, QString> importResult = co_await runCommand(uvTool, importCheck, workDir);
        if (!self) {
            co_return std::nullopt;
        }
        if (!importResult.first) {
            daemonlog::line(QStringLiteral("[Gateway] ❌ Preflight failed: import gateway.main"));
            m_gatewayLaunchFailure = QStringLiteral("its import check failed (see the log below)");
            daemonlog::line(QStringLiteral("[Gateway] stderr: ") + importResult.second);
            // The tail is stored before the signals go out, so a slot that reads it in response
            // finds the new text.
            m_lastStderrTail.insert(kGateway, m_redactor.redact(importResult.second));
            emit outputTailsChanged(kGateway);
            emit diagnosticsChanged();
            co_return std::nullopt;
        }
        // Run only once the main import has worked. Its failure leaves a log line and the launch
        // goes on.
        const QStringList adkCheck{QStringLiteral("run"), QStringLiteral("python"), QStringLiteral("-c"),
                                   QStringLiteral("import google.adk")};
        const std::pair<bool, QString> adkResult = co_await runCommand(uvTool, adkCheck, workDir);
        if (!self) {
            co_return std::nullopt;
        }
        if (!adkResult.first) {
            daemonlog::line(QStringLiteral("[Gateway] ⚠️ Preflight: google.adk not available (non-fatal)"));
        }
    }
    // In packaged mode workDir is still empty here, so no folder of the gateway's own is asked
    // for.
    const QMap<QString, QString> noExtraEnv;
    co_return co_await spawnInProcessGroup(args, noExtraEnv, workDir, kGateway, port);
}

// ---- model-routing proxy ----

QCoro::Task<std::optional<ManagedDaemon>> LocalGatewayManager::launchLiteLLM() {
    // Prepares the proxy in a fixed order: master key, configuration file, end of the old proxy,
    // provider list from the gateway, API keys, spawn. The gateway should already be starting,
    // since the provider list comes from it; if it never answers, the launch still goes on with
    // the separately stored keys.
    const QPointer self(this);
    // Held here: the key stores stay with the lookups in flight even if this goes first.
    const std::shared_ptr<DaemonSecrets> secrets = m_hooks.secrets;
    const qint64 gatewayPort = configuredGatewayPort();
    const QString address = proxyconfig::modelServerAddress(m_prefs.text(PrefKey::ollamaEndpoint));
    const QString masterKey = co_await secrets->proxyMasterKey();
    if (!self) {
        co_return std::nullopt;
    }
    // Registered before the proxy exists, so the redactor knows the key before the proxy can print
    // it.
    m_redactor.add(masterKey);

    // The file holds the master key: private to the user, replaced whole.
    QDir().mkpath(m_config.proxyConfigDir);
    proc::writeFileAtomically(m_config.proxyConfigFile, proxyconfig::configurationText(address, masterKey).toUtf8(),
                              0600);

    // The old proxy has to be gone before the new one starts, as both use the same configured
    // port. The record is cleared only after the wait, when there is no longer a process to refer
    // to.
    co_await terminateDaemon(m_litellmDaemon);
    if (!self) {
        co_return std::nullopt;
    }
    setDaemon(kLiteLLM, std::nullopt);

    std::optional<Json> providers;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v2/providers").arg(gatewayPort));
    // Each failed round costs one request and one pause. With 3 attempts, a gateway that stays
    // silent delays the launch by three requests and three pauses, after which providers is still
    // unset.
    for (int attempt = 1; attempt <= m_config.providerFetchAttempts; ++attempt) {
        const ServiceProbe::Response r = co_await m_probe->get(url, m_config.providerFetchTimeout);
        if (!self) {
            co_return std::nullopt;
        }
        // Filled only when the reply is an object whose "providers" is an array of objects. The
        // lookups by name further down rely on that shape. An empty array passes and ends the
        // retries: it means no providers, not that the gateway is still starting.
        std::optional<Json> list;
        try {
            // The body is parsed without a look at the response status. Text that makes the parser
            // throw, such as an error page, ends in the empty handler and counts as not ready yet.
            const Json doc = sjson::parse(std::string_view(r.body.constData(), static_cast<size_t>(r.body.size())));
            if (doc.is_object() && doc.contains("providers") && doc["providers"].is_array()) {
                bool allObjects = true;
                for (const Json& p : doc["providers"]) {
                    allObjects = allObjects && p.is_object();
                }
                if (allObjects) {
                    list = doc["providers"];
                }
            }
        } catch (const std::exception&) {
        }
        if (list) {
            daemonlog::line(QStringLiteral("✅ LiteLLM helper successfully retrieved %1 providers from daemon (attempt %2)")
                                .arg(list->size())
                                .arg(attempt));
            providers = std::move(list);
            break;
        }
        daemonlog::line(QStringLiteral("⚠️ LiteLLM helper waiting for daemon to be ready (attempt %1)").arg(attempt));
        co_await QCoro::sleepFor(m_config.providerFetchPause);
        if (!self) {
            co_return std::nullopt;
        }
    }

    QMap<QString, QString> env;
    const QString anthropicVar = QStringLiteral("ANTHROPIC_API_KEY");
    const QString openaiVar = QStringLiteral("OPENAI_API_KEY");
    if (providers) {
        for (const Json& p : *providers) {
            const auto kind = p.find("kind");
            const auto id = p.find("id");
            // An entry without a textual kind and id is skipped rather than failing the launch;
            // the string references taken below need both to be strings.
            if (kind == p.end() || id == p.end() || !kind->is_string() || !id->is_string()) {
                continue;
            }
            const QString kindText = QString::fromStdString(kind->get_ref<const std::string&>());
            const QString idText = QString::fromStdString(id->get_ref<const std::string&>());
            const auto key = co_await secrets->providerApiKey(idText);
            if (!self) {
                co_return std::nullopt;
            }
            // An empty key is treated like a missing one. Inserting it would make the fallback
            // below believe the variable is already set.
            if (!key || key->isEmpty()) {
                continue;
            }
            // There is one variable per family, and insert replaces, so the last provider with a
            // key wins. For example, an "openai" entry with key A followed by an
            // "openai_compatible" entry with key B leaves B in OPENAI_API_KEY. Other kinds set
            // nothing.
            if (kindText == QLatin1String("anthropic")) {
                env.insert(anthropicVar, *key);
            } else if (kindText == QLatin1String("openai") || kindText == QLatin1String("openai_compatible")) {
                env.insert(openaiVar, *key);
            }
        }
    }
    // The separately stored key is a fallback: it is asked for only when no listed provider gave
    // one, which includes the case that the list never arrived.
    if (!env.contains(anthropicVar)) {
        const QString account = QStringLiteral("anthropicAPIKey");
        const auto key = co_await secrets->namedKey(account);
        if (!self) {
            co_return std::nullopt;
        }
        if (key && !key->isEmpty()) {
            env.insert(anthropicVar, *key);
        }
    }
    if (!env.contains(openaiVar)) {
        const QString account = QStringLiteral("openaiAPIKey");
        const auto key = co_await secrets->namedKey(account);
        if (!self) {
            co_return std::nullopt;
        }
        if (key && !key->isEmpty()) {
            env.insert(openaiVar, *key);
        }
    }

    // All keys are known to the redactor before the spawn, so none can turn up in the proxy's
    // output ahead of its registration.
    for (const QString& key : std::as_const(env)) {
        m_redactor.add(key);
    }

    const QString host = bindHost();
    const QString portText = QString::number(m_config.litellmPort);
    QStringList args;
    // The packaged gateway binary also serves as the proxy when given this switch. Otherwise the
    // script in the virtual environment is named without a check, so its absence shows up only as
    // a failed spawn.
    if (isExecutableFile(m_config.packagedGatewayPath)) {
        args = {m_config.packagedGatewayPath, QStringLiteral("--litellm")};
    } else {
        args = {m_config.venvPath + QStringLiteral("/bin/litellm")};
    }
    args << QStringLiteral("--host") << host << QStringLiteral("--config") << m_config.proxyConfigFile
         << QStringLiteral("--port") << portText;
    const QString noWorkDir;
    co_return co_await spawnInProcessGroup(args, env, noWorkDir, kLiteLLM, m_config.litellmPort);
}

// ---- local model server ----

QCoro::Task<void> LocalGatewayManager::startOllama() {
    // Brings the model server to running or error, starting it only if nothing answers and nothing
    // holds the port. Starting from the ready and error states alone, and moving to starting
    // before the first await, keeps a second call made in the meantime from launching a second
    // server.
    const QPointer self(this);
    const GatewayState& current = ollamaState();
    if (!current.is(GatewayState::Kind::ready) && !current.isError()) {
        co_return;
    }
    setState(Engine::ollama, GatewayState::starting());
    const int port = m_config.ollamaPort;
    const QString portText = QString::number(port);
    const QStringList paths{QStringLiteral("/api/tags")};
    const QString healthyLine = QStringLiteral("[Ollama] ✅ Healthy on port ") + portText;
    const QString failure = QStringLiteral("Ollama not responding on port ") + portText;

    // A server that already answers is the user's: left alone.
    const bool answering = co_await m_probe->probeHealthEndpoints(port, paths);
    if (!self) {
        co_return;
    }
    if (answering) {
        setState(Engine::ollama, GatewayState::running());
        daemonlog::line(healthyLine);
        co_return;
    }
    const auto binary = findExecutable(QStringLiteral("ollama"));
    if (!binary) {
        setState(Engine::ollama, GatewayState::error(failure));
        daemonlog::line(QStringLiteral("[Ollama] ⚠️ Not responding (may not be installed)"));
        co_return;
    }
    // Reached when nobody answered the probe, yet a process may still be bound to the port. A new
    // server could not bind it, so the launch stops here instead of waiting out the health
    // timeout.
    const bool held = co_await m_probe->isPortInUse(port);
    if (!self) {
        co_return;
    }
    if (held) {
        setState(Engine::ollama, GatewayState::error(failure));
        daemonlog::line(QStringLiteral("[Ollama] ⚠️ Port %1 is held by a process that does not answer").arg(port));
        co_return;
    }
    // Reachable from other nodes only on a Master; any origin, as the model
    // screens of every node call it.
    QString hostValue = bindHost();
    if (port != 11434) {
        hostValue += QLatin1Char(':') + portText;
    }
    const QMap<QString, QString> env{{QStringLiteral("OLLAMA_HOST"), hostValue},
                                     {QStringLiteral("OLLAMA_ORIGINS"), QStringLiteral("*")}};
    const QStringList envList = proc::launchEnvironment(m_config.searchPathPrefix, m_config.fallbackPath, env);
    const QStringList args{*binary, QStringLiteral("serve")};
    const proc::OutputFiles files = beginCapture(QStringLiteral("ollama"));
    // The lambda holds copies of everything it needs, because the spawn may still be running on
    // another thread when this object goes away.
    const QFuture<proc::SpawnResult> spawned = proc::offMainThread(
        [args, envList, files] { return proc::spawnDaemon(args, envList, QString(), files); });
    const proc::SpawnResult r = co_await takeWhenDone(spawned);
    if (!self) {
        co_return;
    }
    // A failed spawn only logs its error here. The health wait below still runs and decides the
    // final state in both cases.
    if (r.pid > 0) {
        daemonlog::line(QStringLiteral("[Ollama] Started %1 serve: PID=%2").arg(*binary).arg(r.pid));
        // Never restarted or stopped by the supervisor, but reaped.
        ExitWatcher::watch(r.pid, this, [](pid_t pid, std::optional<int> status) {
            daemonlog::line(QStringLiteral("[Ollama] Server PID=%1 exited with status %2")
                                .arg(pid)
                                .arg(status ? QString::number(*status) : QStringLiteral("unknown")));
        });
    } else {
        daemonlog::line(QStringLiteral("[Ollama] ⚠️ Could not start %1: %2")
                            .arg(*binary, QString::fromLocal8Bit(std::strerror(r.error))));
    }
    const bool healthy = co_await m_probe->waitForHealthy(port, paths, m_config.ollamaHealthTimeoutSeconds);
    if (!self) {
        co_return;
    }
    if (healthy) {
        setState(Engine::ollama, GatewayState::running());
        daemonlog::line(healthyLine);
    } else {
        setState(Engine::ollama, GatewayState::error(failure));
        daemonlog::line(QStringLiteral("[Ollama] ⚠️ Not responding (may not be installed)"));
    }
}

// ---- port conflicts ----

QCoro::Task<bool> LocalGatewayManager::ensurePortAvailable(qint64 port, QString kind) {
    // Returns true only if the port is free, or became free after our own recorded process was
    // killed. In the other cases a conflict entry is added, except when the port stays held after
    // that kill. The kind is taken by value because it is still needed after the awaits, when a
    // caller's string could be gone.
    const QPointer self(this);
    const int p = static_cast<int>(port);
    const bool inUse = co_await m_probe->isPortInUse(p);
    if (!self) {
        co_return false;
    }
    if (!inUse) {
        co_return true;
    }
    const QString listenerText = co_await listeningPID(p);
    if (!self) {
        co_return false;
    }
    const QString pidText = listenerText.trimmed();
    // The whole text must be one number. An empty answer or several lines fail the match, leave ok
    // false and are reported with PID 0. The upper limit guards the cast to the 32-bit pid_t:
    // 3000000000 would otherwise turn negative.
    static const QRegularExpression form(QStringLiteral(R"(^[+-]?\d+$)"));
    bool ok = false;
    const qint64 parsed = form.match(pidText).hasMatch() ? pidText.toLongLong(&ok) : 0;
    if (!ok || parsed <= 0 || parsed > std::numeric_limits<qint32>::max()) {
        appendConflict({port, 0, QStringLiteral("Unknown"),
                        QStringLiteral("Stop the process using port %1 manually or choose another %2 port.")
                            .arg(port)
                            .arg(kind)});
        co_return false;
    }
    const pid_t listener = static_cast<pid_t>(parsed);

    // The recorded process is signalled by its record, not by the listener PID found above; the
    // two may differ, for instance when a child of the daemon holds the port. That is why the
    // second look at the port gives the answer.
    if (m_registry->isOwnedAndRunning(kind)) {
        if (const auto rec = m_registry->record(kind)) {
            // The exit is announced before the signal, since the process can die and be noticed
            // immediately afterwards. A missing start time is passed on as 0, which signalRecorded
            // refuses, so then nothing is killed.
            expectExit(rec->pid, rec->processStartTime.value_or(0));
            proc::signalRecorded(rec->pid, rec->pgid, rec->processStartTime.value_or(0), SIGKILL);
            m_registry->unregister(kind);
            // One look after the settle time: a port still held then is
            // reported as taken.
            co_await QCoro::sleepFor(m_config.portKillSettle);
            if (!self) {
                co_return false;
            }
            const bool stillHeld = co_await m_probe->isPortInUse(p);
            co_return !stillHeld;
        }
    }

    // Anything else is left alone, also a process whose command line looks
    // like one of ours: only processes recorded at launch are signalled.
    const QString command = DaemonRegistry::commandLine(listener).value_or(QStringLiteral("Unknown"));
    daemonlog::line(QStringLiteral("[PortConflict] Port %1 occupied by non-owned process: PID=%2 CMD=%3")
                        .arg(port)
                        .arg(listener)
                        .arg(command));
    appendConflict({port, listener, command,
                    QStringLiteral("Stop it manually or choose another %1 port.").arg(kind)});
    co_return false;
}
