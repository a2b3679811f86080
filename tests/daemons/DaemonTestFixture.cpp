#include "DaemonTestFixture.h"

#include "daemons/ProcessControl.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace daemontest {

FakeHome::FakeHome() {
    m_bin = m_home.file(QStringLiteral("fakebin"));
    m_spy = m_home.file(QStringLiteral("fakespy"));
    QDir().mkpath(m_bin);
    QDir().mkpath(m_spy);
    for (const char* name : {"gateway_service", "uv", "python3", "ollama", "webserver"}) {
        QFile::link(QStringLiteral(FAKE_DAEMON_PATH), bin(QLatin1String(name)));
    }
    m_savedDir = qgetenv("FAKE_DAEMON_DIR");
    qputenv("FAKE_DAEMON_DIR", m_spy.toUtf8());
}

FakeHome::~FakeHome() {
    killAll();
    if (m_savedDir.isNull()) {
        qunsetenv("FAKE_DAEMON_DIR");
    } else {
        qputenv("FAKE_DAEMON_DIR", m_savedDir);
    }
}

void FakeHome::setConf(const QString& role, const QString& text) const {
    QFile f(m_spy + QLatin1Char('/') + role + QStringLiteral(".conf"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
}

void FakeHome::setProviders(const QString& json) const {
    QFile f(m_spy + QStringLiteral("/providers.json"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(json.toUtf8());
}

std::vector<SpyRun> FakeHome::runs(const QString& role) const {
    std::vector<SpyRun> out;
    QFile f(m_spy + QLatin1Char('/') + role + QStringLiteral(".spy"));
    if (!f.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("start "))) {
            SpyRun run;
            for (const QString& part : line.mid(6).split(QLatin1Char(' '))) {
                const QString value = part.section(QLatin1Char('='), 1);
                if (part.startsWith(QLatin1String("pid="))) {
                    run.pid = value.toInt();
                } else if (part.startsWith(QLatin1String("pgid="))) {
                    run.pgid = value.toInt();
                } else if (part.startsWith(QLatin1String("t="))) {
                    run.t = value.toLongLong();
                }
            }
            out.push_back(run);
            continue;
        }
        if (out.empty()) {
            continue;
        }
        SpyRun& run = out.back();
        if (line.startsWith(QLatin1String("argv="))) {
            run.argv = line.mid(5).split(QLatin1Char('|'));
        } else if (line.startsWith(QLatin1String("cwd="))) {
            run.cwd = line.mid(4);
        } else if (line.startsWith(QLatin1String("env "))) {
            run.env.append(line.mid(4));
        } else if (line.startsWith(QLatin1String("signal "))) {
            run.signalsSeen.append(line.mid(7));
        } else if (line == QLatin1String("exit on signal")) {
            run.exitedOnSignal = true;
        } else {
            run.lines.append(line);
        }
    }
    return out;
}

std::vector<pid_t> FakeHome::allPids() const {
    std::vector<pid_t> pids;
    for (const char* role : {"gateway", "litellm", "ollama", "webserver", "preflight", "pip", "venv"}) {
        for (const SpyRun& r : runs(QLatin1String(role))) {
            pids.push_back(r.pid);
        }
    }
    return pids;
}

void FakeHome::killAll() const {
    for (pid_t pid : allPids()) {
        if (pid > 1 && ::getpgid(pid) == pid) {
            ::kill(-pid, SIGKILL);
        }
    }
    for (pid_t pid : allPids()) {
        if (pid > 1) {
            // Reaps the ones this test process started itself.
            for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
                ::usleep(5000);
            }
        }
    }
}

DaemonConfig FakeHome::config(double timeScale) const {
    DaemonConfig c = DaemonConfig::forHome(path()).scaled(timeScale);
    c.packagedGatewayPath = bin(QStringLiteral("gateway_service"));
    c.python3Candidates = {bin(QStringLiteral("python3"))};
    c.uvCandidates = {bin(QStringLiteral("uv"))};
    c.toolDirs = {m_bin + QLatin1Char('/')};
    c.projectDir.clear();
    return c;
}

Harness::Harness(FakeHome& h, double timeScale, DaemonHooks hooks) : Harness(h, h.config(timeScale), std::move(hooks)) {}

Harness::Harness(FakeHome& h, DaemonConfig config, DaemonHooks hooks)
    : home(h), prefs(h.path() + QStringLiteral("/prefs.ini")) {
    subscription = bus.subscribe([this](const AppRuntimeEvent& e) {
        if (const auto* d = e.as<AppRuntimeEvent::DaemonStateChanged>()) {
            published.append(QString::fromStdString(d->kind) + QStringLiteral(": ") + QString::fromStdString(d->state));
        }
    });
    manager = std::make_unique<LocalGatewayManager>(std::move(config), prefs, bus, std::move(hooks));
}

Harness::~Harness() {
    // A test may have destroyed the supervisor itself.
    if (manager) {
        manager->standDown();
        testsupport::waitUntil([this] { return manager->pendingWork() == 0; }, std::chrono::seconds(30));
        manager.reset();
    }
    home.killAll();
}

QStringList Harness::events() const { return published; }

QStringList Harness::events(const QString& kind) const {
    QStringList out;
    for (const QString& e : published) {
        if (e.startsWith(kind + QStringLiteral(": "))) {
            out.append(e.mid(kind.size() + 2));
        }
    }
    return out;
}

bool privateNetwork() { return qEnvironmentVariableIntValue("CORVENAL_PRIVATE_NETNS") == 1; }

pid_t startFake(const FakeHome& home, const QString& name, const QStringList& args) {
    QStringList argv{home.bin(name)};
    argv += args;
    const proc::SpawnResult r = proc::spawnDaemon(argv, proc::launchEnvironment(QString(), QStringLiteral("/usr/bin:/bin")),
                                                  QString(), proc::Output::discard);
    return r.pid;
}

bool waitForListener(int port, std::chrono::milliseconds limit) {
    return testsupport::waitUntil(
        [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
            return s.waitForConnected(100);
        },
        limit);
}

} // namespace daemontest
