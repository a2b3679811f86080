// The installation check and the installers of the gateway's Python
// environment and the optional engines.

#include "daemons/DaemonLog.h"
#include "daemons/LocalGatewayManager.h"
#include "daemons/ProcessControl.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// Finds out which engines are installed and installs the missing Python ones with pip into one
// shared virtual environment. The gateway's installer creates that environment, so it has to run
// before the others, which stop with an error when the environment is absent. An install is
// prepared on the main thread, where the checks are made and a requirements file is written, then
// runs on a worker with copied data, and a small coroutine brings the outcome back into the
// engine's state. The local model server is only looked for, never installed.
QStringList gatewayPackages() {
    return {QStringLiteral("google-antigravity"), QStringLiteral("fastapi"), QStringLiteral("uvicorn"),
            QStringLiteral("pydantic"), QStringLiteral("chromadb"), QStringLiteral("litellm"),
            QStringLiteral("backoff"), QStringLiteral("apscheduler"), QStringLiteral("azure-identity"),
            QStringLiteral("azure-storage-blob"), QStringLiteral("boto3"), QStringLiteral("cryptography"),
            QStringLiteral("fastapi-sso"), QStringLiteral("gunicorn"), QStringLiteral("litellm-enterprise"),
            QStringLiteral("litellm-proxy-extras"), QStringLiteral("mcp"), QStringLiteral("polars"),
            QStringLiteral("pynacl"), QStringLiteral("pyroscope-io"), QStringLiteral("python-multipart"),
            QStringLiteral("rich"), QStringLiteral("rq"), QStringLiteral("soundfile"), QStringLiteral("websockets"),
            QStringLiteral("psutil")};
}

// Each of these is in the gateway's list too, so a full gateway install already brings what the
// proxy needs.
QStringList proxyPackages() {
    return {QStringLiteral("litellm"), QStringLiteral("backoff"), QStringLiteral("apscheduler"),
            QStringLiteral("azure-identity"), QStringLiteral("azure-storage-blob"), QStringLiteral("boto3"),
            QStringLiteral("cryptography"), QStringLiteral("fastapi-sso"), QStringLiteral("gunicorn"),
            QStringLiteral("litellm-enterprise"), QStringLiteral("litellm-proxy-extras"), QStringLiteral("mcp"),
            QStringLiteral("polars"), QStringLiteral("pynacl"), QStringLiteral("pyroscope-io"),
            QStringLiteral("python-multipart"), QStringLiteral("rich"), QStringLiteral("rq"),
            QStringLiteral("soundfile"), QStringLiteral("websockets")};
}

// A package folder in the environment's site-packages.
bool venvHasPackage(const QString& venv, const QString& module) {
    // Looks in folders such as lib/python3.12/site-packages, whatever the minor version. A missing
    // environment lists no folders and so counts as not installed.
    const QDir lib(venv + QStringLiteral("/lib"));
    for (const QString& python : lib.entryList({QStringLiteral("python3*")}, QDir::Dirs)) {
        // Expects the import name, not the pip name: claude_agent_sdk here, claude-agent-sdk for
        // the installer.
        if (QFileInfo(lib.filePath(python + QStringLiteral("/site-packages/") + module)).exists()) {
            return true;
        }
    }
    return false;
}

// The installer's environment: the launch search path, and nothing that
// would let pip skip certificate checks.
QStringList installerEnvironment(const DaemonConfig& c, bool abi3Forward) {
    QMap<QString, QString> extra;
    if (abi3Forward) {
        // Lets PyO3-based extensions build against a Python newer than the one their PyO3 release
        // knows, by using the stable ABI.
        extra.insert(QStringLiteral("PYO3_USE_ABI3_FORWARD_COMPATIBILITY"), QStringLiteral("1"));
    }
    QStringList env = proc::launchEnvironment(c.searchPathPrefix, c.fallbackPath, extra);
    // Filters the finished list, so an entry goes whatever put it there. The "=" in each prefix
    // keeps longer variable names that merely begin alike.
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const QString& v) {
                                 return v.startsWith(QLatin1String("PIP_TRUSTED_HOST=")) ||
                                        v.startsWith(QLatin1String("PYTHONHTTPSVERIFY="));
                             }),
              env.end());
    return env;
}

} // namespace

// The first candidate that exists wins, so the configured order is the preference. Nothing is run
// to test it.
std::optional<QString> LocalGatewayManager::findPython3() const {
    for (const QString& p : m_config.python3Candidates) {
        if (QFileInfo::exists(p)) {
            return p;
        }
    }
    return std::nullopt;
}

std::optional<QString> LocalGatewayManager::findExecutable(const QString& name) const {
    for (const QString& dir : m_config.toolDirs) {
        // Joined without a separator, so each entry of toolDirs has to end in a slash: "/usr/bin/"
        // and "ollama" give "/usr/bin/ollama".
        const QString p = dir + name;
        if (QFileInfo::exists(p)) {
            return p;
        }
    }
    return std::nullopt;
}

// Gathers evidence for all five engines first and assigns at the end, touching only those still in
// the checking state.
QCoro::Task<void> LocalGatewayManager::checkInstallation() {
    // Each engine by its own evidence: a system interpreter alone installs nothing.
    const bool packaged = QFileInfo(m_config.packagedGatewayPath).isFile();
    const QString venv = m_config.venvPath;
    const bool venvPython = QFileInfo::exists(venv + QStringLiteral("/bin/python3"));
    bool uv = false;
    for (const QString& c : m_config.uvCandidates) {
        uv = uv || QFileInfo::exists(c);
    }
    // A gateway folder counts only together with uv, the tool that runs it.
    const bool devGateway = uv && resolveGatewayDirectory().has_value();
    // A model server that already answers (a snap, a container, a build of
    // the user's own) is installed wherever its program lives.
    bool ollama = findExecutable(QStringLiteral("ollama")).has_value();
    // The probe is a network wait, so it is made only when no program was found and its answer
    // would still be used.
    if (!ollama && state(Engine::ollama).is(GatewayState::Kind::checking)) {
        const QPointer self(this);
        const QStringList paths{QStringLiteral("/api/tags")};
        ollama = co_await m_probe->probeHealthEndpoints(m_config.ollamaPort, paths);
        if (!self) {
            co_return;
        }
    }
    auto verdict = [](bool installed) { return installed ? GatewayState::ready() : GatewayState::notInstalled(); };
    const std::pair<Engine, GatewayState> results[] = {
        {Engine::antigravity, verdict(packaged || devGateway || venvPython)},
        {Engine::chromadb, verdict(packaged || venvHasPackage(venv, QStringLiteral("chromadb")))},
        {Engine::litellm, verdict(packaged || QFileInfo::exists(venv + QStringLiteral("/bin/litellm")))},
        {Engine::claude, verdict(packaged || venvHasPackage(venv, QStringLiteral("claude_agent_sdk")))},
        {Engine::ollama, verdict(ollama)},
    };
    for (const auto& [engine, verdictState] : results) {
        // The state is read again here, after the possible wait: an engine that began installing
        // or running meanwhile keeps its state. Assigning the same state still publishes
        // daemonStateChanged.
        setState(engine, state(engine).is(GatewayState::Kind::checking) ? verdictState : state(engine));
    }
}

QString LocalGatewayManager::installerRequirementsFile(const QString& name, const QStringList& packages,
                                                       QString* error) const {
    // The result is not checked here; without the folder the write below fails and reports the
    // error.
    QDir().mkpath(m_config.installerWorkDir);
    const QString path = QDir(m_config.installerWorkDir).filePath(name + QStringLiteral("-requirements.txt"));
    // One package per line, ending in a newline, as pip reads it. An empty path returned to
    // runInstaller means failure, with the cause in error.
    if (!proc::writeFileAtomically(path, (packages.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), 0644, error)) {
        return {};
    }
    return path;
}

void LocalGatewayManager::runInstaller(Engine engine, QStringList packages, bool abi3Forward, QString failurePrefix) {
    // Only the gateway's installer may create the environment; the others need it in place.
    const bool createVenv = engine == Engine::antigravity;
    const auto python = findPython3();
    const QString venvPython = m_config.venvPath + QStringLiteral("/bin/python3");
    // Checked before any state is set, so a second request leaves the running install undisturbed.
    if (isInstallerRunning(engine)) {
        daemonlog::line(QStringLiteral("[Installer] %1 is already being installed").arg(kindText(engine)));
        return;
    }
    setState(engine, GatewayState::installing());
    if (createVenv && !python) {
        setState(engine, GatewayState::error(QStringLiteral(
                             "Could not find Python3 installed on this computer. Please install "
                             "Python 3 from the system's packages.")));
        return;
    }
    if (!createVenv && !QFileInfo::exists(venvPython)) {
        setState(engine, GatewayState::error(QStringLiteral("Python venv not found. Install Antigravity SDK first.")));
        return;
    }
    QString error;
    // The engine's name is part of the file name, "litellm-requirements.txt" for example, so
    // installers running side by side do not overwrite each other's list.
    const QString requirements =
        installerRequirementsFile(kindText(engine).toLower(), packages, &error);
    if (requirements.isEmpty()) {
        setState(engine, GatewayState::error(error));
        return;
    }
    // Marked only after the last early return, because from here on the coroutine at the end is
    // what clears the mark.
    m_installing.insert(engine);
    // A copy for the worker, which must not touch members that belong to the main thread.
    const DaemonConfig config = m_config;
    const QString systemPython = python.value_or(QString());
    const QStringList env = installerEnvironment(config, abi3Forward);
    struct Outcome {
        std::optional<QString> failure;
    };
    auto work = [createVenv, systemPython, venvPython, config, env, requirements, failurePrefix]() -> Outcome {
        // An existing environment is reused, so installing again only runs pip.
        if (createVenv && !QFileInfo::exists(venvPython)) {
            proc::ChildOptions o;
            o.inheritOutput = true;
            const proc::ChildResult r =
                proc::runChild(systemPython, {QStringLiteral("-m"), QStringLiteral("venv"), config.venvPath}, o);
            if (!r.launched) {
                return {r.launchError};
            }
            // A missing exit status also compares unequal to 0, so a wait that failed counts as a
            // failure.
            if (r.exitStatus != 0) {
                return {QStringLiteral("Failed to create python virtual environment.")};
            }
        }
        proc::ChildOptions o;
        o.env = env;
        // Running pip through the environment's own interpreter installs into that environment,
        // and --require-virtualenv makes pip refuse if it is not one.
        const proc::ChildResult r = proc::runChild(
            venvPython,
            {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--require-virtualenv"),
             QStringLiteral("-r"), requirements},
            o);
        if (!r.launched) {
            return {r.launchError};
        }
        if (r.exitStatus != 0) {
            return {failurePrefix + (r.exitStatus ? QString::number(*r.exitStatus) : QStringLiteral("unknown"))};
        }
        return {};
    };
    QFuture<Outcome> done = proc::offMainThread(std::move(work));
    QPointer<LocalGatewayManager> self(this);
    // The lambda captures nothing: its parameters are copied into the coroutine, while captures
    // would be gone with the temporary lambda at the first suspension.
    [](QPointer<LocalGatewayManager> guard, Engine which, QFuture<Outcome> future) -> QCoro::Task<void> {
        const PendingWork pending(guard);
        const Outcome outcome = co_await takeWhenDone(future);
        if (!guard) {
            co_return;
        }
        // Cleared before the state is set, so a listener to the change already sees the installer
        // as finished and can start another.
        guard->m_installing.erase(which);
        guard->setState(which, outcome.failure ? GatewayState::error(*outcome.failure) : GatewayState::ready());
        // Sent only for installs that reached the worker; the early errors above show in the state
        // alone.
        emit guard->installerFinished(which);
    }(self, engine, done);
}

void LocalGatewayManager::installAntigravitySDK() {
    runInstaller(Engine::antigravity, gatewayPackages(), true, QStringLiteral("Failed to install Python packages. Exit code: "));
}

void LocalGatewayManager::installChromaDB() {
    runInstaller(Engine::chromadb, {QStringLiteral("chromadb")}, false,
                 QStringLiteral("pip install chromadb failed. Exit code: "));
}

void LocalGatewayManager::installLiteLLM() {
    runInstaller(Engine::litellm, proxyPackages(), true, QStringLiteral("pip install litellm failed. Exit code: "));
}

void LocalGatewayManager::installClaudeAgentSDK() {
    runInstaller(Engine::claude, {QStringLiteral("claude-agent-sdk")}, false,
                 QStringLiteral("pip install claude-agent-sdk failed. Exit code: "));
}

// Finishes within the call, without a worker, an entry in m_installing or an installerFinished
// signal.
void LocalGatewayManager::installOllama() {
    setState(Engine::ollama, GatewayState::installing());
    // Searches the tool folders only; unlike checkInstallation, it does not ask a running server.
    if (findExecutable(QStringLiteral("ollama"))) {
        setState(Engine::ollama, GatewayState::ready());
        return;
    }
    // No download-and-run here: the model server comes from the system's packages.
    setState(Engine::ollama,
             GatewayState::error(QStringLiteral("Ollama is not installed. Install it with your system's package manager "
                                                "(for example the \"ollama\" package), then run the check again.")));
}
