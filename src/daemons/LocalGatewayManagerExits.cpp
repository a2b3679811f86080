// Exit supervision: turns an unexpected exit into an error state and a
// restart after 2, 4, 8 and 16 s, at most four times per pipeline run.

#include "daemons/DaemonLog.h"
#include "daemons/LocalGatewayManager.h"
#include "daemons/ProcessControl.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace {
// Takes a dead daemon from its exit report to a running replacement, or to a lasting error. An
// exit handler first files the exit with the registry, then drops the daemon's handle, publishes
// the error state and the crash reason, and hands over to one shared restart coroutine. That
// coroutine waits out the back-off, claims the port, launches, registers and watches the new
// process, and sets the engine running once it answers health requests. The retry counters limit
// the attempts, while the restart generation and the stopping flag are checked again after the
// waits, because a stop or a new run may have taken over.
const QString kGateway = QStringLiteral("gateway");
const QString kLiteLLM = QStringLiteral("litellm");

QString statusText(std::optional<int> status) {
    return status ? QString::number(*status) : QStringLiteral("unknown");
}
} // namespace

// Looks for two known phrases in the error output, the occupied port first, so that one wins when
// both appear. The port in the message is the caller's, not one read from the text.
std::optional<QString> LocalGatewayManager::classifyGatewayFailure(const QString& errorOutput, qint64 port) {
    if (errorOutput.contains(QLatin1String("Address already in use"))) {
        return QStringLiteral("Port %1 already in use").arg(port);
    }
    if (errorOutput.contains(QLatin1String("ModuleNotFoundError"))) {
        return QStringLiteral("Python module import failed");
    }
    return std::nullopt;
}

QString LocalGatewayManager::gatewayExitReason(std::optional<int> status, qint64 port) const {
    if (!status) {
        // The wait itself failed: nothing is known about how the gateway ended.
        return QStringLiteral("Gateway exited with an unknown status");
    }
    // Negative values stand for signals: -9 gives "killed by signal 9". A code without a case of
    // its own, 0 or 3 for example, reaches the last line.
    const int s = *status;
    if (s == 127) {
        return QStringLiteral("Executable not found (exit 127)");
    }
    if (s == 2) {
        return QStringLiteral("Wrong command-line arguments (exit 2)");
    }
    // Code 1 says little by itself, so the error tail is searched for a better reason.
    // handleGatewayExit has already refreshed that tail through exitRecordTail; without that order
    // the decisive last lines could be missed.
    if (s == 1) {
        const auto tail = m_lastStderrTail.constFind(kGateway);
        if (tail != m_lastStderrTail.cend() && !tail->isEmpty()) {
            if (auto reason = classifyGatewayFailure(*tail, port)) {
                return *reason;
            }
        }
        return QStringLiteral("Gateway exited with code 1");
    }
    if (s < 0) {
        return QStringLiteral("Gateway killed by signal %1").arg(-s);
    }
    return QStringLiteral("Gateway exited unexpectedly (code %1)").arg(s);
}

std::optional<QString> LocalGatewayManager::exitRecordTail(const QString& serviceId) {
    // The daemon's last words may still be unread.
    m_capture->poll();
    const auto tail = m_lastStderrTail.constFind(serviceId);
    if (tail == m_lastStderrTail.cend()) {
        return std::nullopt;
    }
    // Redacted once more on the way out, since a secret may have been registered after the tail
    // was stored. A service with an empty tail yields an empty string, not none.
    return m_redactor.redact(*tail);
}

void LocalGatewayManager::handleGatewayExit(pid_t pid, std::optional<int> status, qint64 port) {
    // During a stop the exit leaves no record, no error and no restart.
    if (m_isStopping) {
        return;
    }
    m_registry->recordExit(kGateway, status, exitRecordTail(kGateway));
    m_registry->unregister(kGateway);
    // The pid check keeps the handle of a newer daemon when the exit of an older one is reported
    // late.
    if (m_antigravityDaemon && m_antigravityDaemon->pid == pid) {
        setDaemon(kGateway, std::nullopt);
    }
    const QString reason = gatewayExitReason(status, port);
    daemonlog::line(QStringLiteral("Antigravity daemon terminated with status %1: %2").arg(statusText(status), reason));
    setState(Engine::antigravity, GatewayState::error(reason));
    m_lastCrashReason.insert(kGateway, reason);
    emit diagnosticsChanged();
    // Tested before the count goes up: with a limit of 4, exits one to four each schedule a
    // restart and the fifth gives up.
    if (m_antigravityRetryCount >= m_config.maxRetries) {
        daemonlog::line(QStringLiteral("Antigravity daemon max retries reached. Giving up."));
        return;
    }
    ++m_antigravityRetryCount;
    emit flagsChanged();
    // Counts 1, 2, 3 and 4 give 2, 4, 8 and 16; a count of 5 would give 32 and is held at 16. The
    // inner limit of 30 keeps the shift within the type's range.
    const qint64 factor = std::min<qint64>(qint64(1) << std::min<qint64>(m_antigravityRetryCount, 30), 16);
    daemonlog::line(QStringLiteral("Restarting Antigravity daemon in %1s (Retry %2/%3)...")
                        .arg(QString::number(double(factor), 'f', 1))
                        .arg(m_antigravityRetryCount)
                        .arg(m_config.maxRetries));
    // The generation is read now, so a later bump makes this restart stale. The task is not
    // awaited: it runs on by itself, counted in m_pendingWork.
    retryLaunch(kGateway, m_config.restartUnit * factor, port, m_restartGeneration[kGateway]);
}

// Follows the same steps as handleGatewayExit, but reports the bare exit code without searching
// the error tail, and restarts on the configured port.
void LocalGatewayManager::handleLiteLLMExit(pid_t pid, std::optional<int> status) {
    if (m_isStopping) {
        return;
    }
    m_registry->recordExit(kLiteLLM, status, exitRecordTail(kLiteLLM));
    m_registry->unregister(kLiteLLM);
    if (m_litellmDaemon && m_litellmDaemon->pid == pid) {
        setDaemon(kLiteLLM, std::nullopt);
    }
    daemonlog::line(QStringLiteral("LiteLLM daemon terminated with status ") + statusText(status));
    setState(Engine::litellm,
             GatewayState::error(QStringLiteral("LiteLLM crashed unexpectedly (code %1).").arg(statusText(status))));
    m_lastCrashReason.insert(kLiteLLM, QStringLiteral("Exit code ") + statusText(status));
    emit diagnosticsChanged();
    if (m_litellmRetryCount >= m_config.maxRetries) {
        daemonlog::line(QStringLiteral("LiteLLM daemon max retries reached. Giving up."));
        return;
    }
    ++m_litellmRetryCount;
    emit flagsChanged();
    const qint64 factor = std::min<qint64>(qint64(1) << std::min<qint64>(m_litellmRetryCount, 30), 16);
    daemonlog::line(QStringLiteral("Restarting LiteLLM daemon in %1s (Retry %2/%3)...")
                        .arg(QString::number(double(factor), 'f', 1))
                        .arg(m_litellmRetryCount)
                        .arg(m_config.maxRetries));
    retryLaunch(kLiteLLM, m_config.restartUnit * factor, m_config.litellmPort, m_restartGeneration[kLiteLLM]);
}

// The arguments are taken by value because the coroutine outlives the exit handler that started
// it.
QCoro::Task<void> LocalGatewayManager::retryLaunch(QString kind, std::chrono::milliseconds delay, qint64 port,
                                                   quint64 generation) {
    QPointer<LocalGatewayManager> self(this);
    const PendingWork pending(this);
    const bool gateway = kind == kGateway;
    const Engine engine = gateway ? Engine::antigravity : Engine::litellm;
    // A stop or a new pipeline run since the exit makes this restart stand down.
    auto stale = [self, kind, generation] {
        return !self || self->m_isStopping || self->m_restartGeneration[kind] != generation;
    };
    {
        // Precise: a coarse timer may fire up to 5 % early, and a restart is
        // promised no sooner than its delay.
        QTimer wait;
        wait.setTimerType(Qt::PreciseTimer);
        wait.setSingleShot(true);
        wait.start(delay);
        // A cancelled restart ends its wait at once (and then stands down), so
        // nothing pending outlives a stop by the length of a back-off.
        connect(this, &LocalGatewayManager::restartsCancelled, &wait, [&wait, kind](const QString& cancelled) {
            if (cancelled == kind) {
                wait.start(0);
            }
        });
        co_await wait;
    }
    if (stale()) {
        co_return;
    }
    if (!co_await ensurePortAvailable(port, kind)) {
        if (stale()) {
            co_return;
        }
        setState(engine, GatewayState::error(QStringLiteral("Port %1 is occupied by another process. Cannot retry.").arg(port)));
        co_return;
    }
    // Checking the port suspends too, so a stop may have come in between.
    if (stale()) {
        co_return;
    }
    setState(engine, GatewayState::starting());
    std::optional<ManagedDaemon> daemon;
    if (gateway) {
        daemon = co_await launchGatewayProcess(port);
    } else {
        daemon = co_await launchLiteLLM();
    }
    // Tested apart from stale(), because the branch below still calls members.
    if (!self) {
        co_return;
    }
    if (stale()) {
        // Launched while a stop or a new run took over: ours must not fight for the port.
        if (daemon) {
            // Watched first, because only watched daemons can be marked as ending on purpose. The
            // false keeps the kind's registry record, which may already belong to the new run's
            // daemon.
            watchDaemon(*daemon);
            co_await terminateDaemon(daemon, false);
        }
        co_return;
    }
    // Also stores an empty result, so a failed launch leaves no handle behind.
    setDaemon(kind, daemon);
    if (!daemon) {
        setState(engine, GatewayState::error(QStringLiteral("Retry launch failed")));
        co_return;
    }
    // Registered before it is watched, so that an exit reported at once finds a record to remove.
    m_registry->registerDaemon(kind, daemon->pid, daemon->pgid, daemon->port, daemon->command, daemon->startTime);
    watchDaemon(*daemon);
    const QStringList paths = gateway ? QStringList{QStringLiteral("/api/v2/system/health"), QStringLiteral("/health")}
                                      : QStringList{QStringLiteral("/health"), QStringLiteral("/v1/models")};
    const bool healthy = co_await m_probe->waitForHealthy(static_cast<int>(port), paths,
                                                          m_config.daemonHealthTimeoutSeconds);
    // A stop also ends health waits early; without this check that would show up as a failed
    // health check.
    if (!self || stale()) {
        co_return;
    }
    // The daemon may have crashed again meanwhile; its exit handling has the last word then.
    const auto& current = gateway ? m_antigravityDaemon : m_litellmDaemon;
    if (!current || current->pid != daemon->pid) {
        co_return;
    }
    setState(engine, healthy ? GatewayState::running() : GatewayState::error(QStringLiteral("Retry health check failed")));
}
