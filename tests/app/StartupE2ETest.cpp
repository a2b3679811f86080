// The real executable, offscreen, in a temporary home: a Master with fake
// daemons starts them once and serves /health; quitting leaves the daemons
// running and the next launch replaces them. Ports are free loopback ports.

#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/types.h>

namespace {

using namespace std::chrono_literals;

class AppProcess {
public:
    explicit AppProcess(const QProcessEnvironment& env, const QString& program) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {});
    }
    ~AppProcess() { quit(); }
    bool started() { return m_process.waitForStarted(5000); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Ends the process as a desktop session's quit would: no clean-up of the daemons.
    void quit() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QProcess m_process;
};

// The daemons' pids by the fake's spy file, in order of start.
QList<pid_t> startedPids(const QString& spyDir, const QString& role) {
    QList<pid_t> out;
    QFile f(spyDir + QLatin1Char('/') + role + QStringLiteral(".spy"));
    if (!f.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("start "))) {
            continue;
        }
        for (const QString& part : line.mid(6).split(QLatin1Char(' '))) {
            if (part.startsWith(QLatin1String("pid="))) {
                out << pid_t(part.mid(4).toInt());
            }
        }
    }
    return out;
}

bool alive(pid_t pid) { return pid > 1 && ::kill(pid, 0) == 0; }

// One plain request; the config server closes after answering.
int httpStatus(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(500)) {
        return 0;
    }
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(1000)) {
        reply += socket.readAll();
    }
    reply += socket.readAll();
    const QList<QByteArray> status = reply.split('\n').value(0).split(' ');
    return status.size() >= 2 ? status.at(1).toInt() : 0;
}

class StartupE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        for (const char* sub : {"home", "config", "data", "cache", "runtime", "app", "spy"}) {
            QDir(root).mkpath(QLatin1String(sub));
        }
        QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The packaged gateway sits beside the executable.
        program = root + QStringLiteral("/app/corvenal");
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVENAL_EXECUTABLE), program));
        ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_DAEMON_PATH), root + QStringLiteral("/app/gateway_service")));
        spy = root + QStringLiteral("/spy");

        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FAKE_DAEMON_DIR"), spy);
        env.remove(QStringLiteral("CORVENAL_PROJECT_DIR"));

        gatewayPort = testsupport::freeLoopbackPort();
        proxyPort = testsupport::freeLoopbackPort();
        configPort = testsupport::freeLoopbackPort();
    }

    void TearDown() override {
        // The daemons outlive the application by design; end them here.
        for (const char* role : {"gateway", "litellm"}) {
            for (pid_t pid : startedPids(spy, QLatin1String(role))) {
                if (alive(pid)) {
                    ::kill(-pid, SIGKILL);
                }
            }
        }
    }

    void presetMaster() {
        Preferences prefs(root + QStringLiteral("/config/com.brisvel.Corvenal/preferences.ini"));
        prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
        prefs.setBoolean(PrefKey::hasCompletedSetup, true);
        prefs.setBoolean(PrefKey::hasCompletedOnboarding, true);
        prefs.setBoolean(PrefKey::autoStartDaemons, true);
        prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:%1").arg(gatewayPort));
        prefs.setInteger(PrefKey::portKey(QLatin1String(ServiceId::gateway)), gatewayPort);
        prefs.setInteger(PrefKey::portKey(QLatin1String(ServiceId::litellm)), proxyPort);
        prefs.setInteger(PrefKey::portKey(QLatin1String(ServiceId::ollama)), testsupport::freeLoopbackPort());
        prefs.setInteger(PrefKey::configServerPort, configPort);
    }

    QTemporaryDir dir;
    QString root, program, spy;
    QProcessEnvironment env;
    quint16 gatewayPort = 0, proxyPort = 0, configPort = 0;
};

} // namespace

TEST_F(StartupE2E, MasterStartsDaemonsOnceAndTheNextLaunchReplacesThem) {
    presetMaster();
    QList<pid_t> firstRun;
    {
        AppProcess app(env, program);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(testsupport::waitUntil([&] { return httpStatus(configPort, "/health") == 200; }, 15s))
            << app.output().toStdString();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !startedPids(spy, QStringLiteral("litellm")).isEmpty(); }, 20s))
            << app.output().toStdString();
        // Every trigger of this launch has had its chance by now.
        testsupport::spin(1500ms);
        firstRun = startedPids(spy, QStringLiteral("gateway"));
        EXPECT_EQ(firstRun.size(), 1) << "the start pipeline ran more than once";
        ASSERT_TRUE(app.running());
        app.quit();
    }
    ASSERT_FALSE(firstRun.isEmpty());
    // Quitting leaves the daemons running in their own process groups.
    testsupport::spin(300ms);
    EXPECT_TRUE(alive(firstRun.first()));

    {
        AppProcess app(env, program);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(testsupport::waitUntil([&] { return startedPids(spy, QStringLiteral("gateway")).size() == 2; }, 20s))
            << app.output().toStdString();
        // The next launch's pipeline stopped the stale gateway first.
        EXPECT_TRUE(testsupport::waitUntil([&] { return !alive(firstRun.first()); }, 5s));
        EXPECT_TRUE(testsupport::waitUntil([&] { return httpStatus(configPort, "/health") == 200; }, 10s));
    }
}
