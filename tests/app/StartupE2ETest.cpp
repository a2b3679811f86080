// The real executable, offscreen, in a temporary home: a Master with fake
// daemons starts them once and serves /health; quitting leaves the daemons
// running and the next launch replaces them. Ports are free loopback ports.

#include "VirtualDisplay.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"
#include "widgets/AppTheme.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/types.h>

namespace {

using namespace std::chrono_literals;

// A Client's key purge is a round trip to the Secret Service, which writes
// and syncs its keyring file, then a synced preferences write: on a machine
// busy with disk writes either can take seconds. Waits for it end as soon as
// the flag is stored; only a purge that never ends waits this long.
constexpr auto kPurgeLimit = 60s;

class AppProcess {
public:
    explicit AppProcess(const QProcessEnvironment& env, const QString& program) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {});
    }
    ~AppProcess() { quit(); }
    bool started() { return m_process.waitForStarted(30000); }
    // Sends `signalNumber` and waits: the exit code, or -1 for a crash or no exit.
    int signalAndWait(int signalNumber) {
        if (m_process.state() == QProcess::NotRunning) {
            return -1;
        }
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
        if (!m_process.waitForFinished(60000)) {
            return -1;
        }
        output();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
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
    // Everything written so far (the log goes to standard error without journald).
    QString output() {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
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

// A Client, and a node with no role yet, derives its config server at its
// gateway host's port 8080 and syncs with whatever answers there: another
// node on this machine would take part in the test (its store merged here).
bool port8080Taken() {
    QTcpServer probe;
    return !probe.listen(QHostAddress::AnyIPv4, 8080);
}

bool alive(pid_t pid) {
    return pid > 1 && ::kill(pid, 0) == 0;
}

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
    // A home, XDG folders and a copy of the executable under `base`.
    static QProcessEnvironment makeHome(const QString& base) {
        for (const char* sub : {"home", "config", "data", "cache", "app", "spy"}) {
            QDir(base).mkpath(QLatin1String(sub));
        }
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.insert(QStringLiteral("FAKE_DAEMON_DIR"), base + QStringLiteral("/spy"));
        e.remove(QStringLiteral("CORVENAL_PROJECT_DIR"));
        return e;
    }
    static QString prefsPath(const QString& base) {
        return base + QStringLiteral("/config/com.brisvel.Corvenal/preferences.ini");
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QStringLiteral("/master");
        env = makeHome(root);
        // The packaged gateway sits beside the executable.
        program = root + QStringLiteral("/app/corvenal");
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVENAL_EXECUTABLE), program));
        ASSERT_TRUE(
            QFile::link(QStringLiteral(FAKE_DAEMON_PATH), root + QStringLiteral("/app/gateway_service")));
        spy = root + QStringLiteral("/spy");

        gatewayPort = testsupport::freeLoopbackPort();
        proxyPort = testsupport::freeLoopbackPort();
        configPort = testsupport::freeLoopbackPort();
    }

    void TearDown() override {
        // The daemons outlive the application on purpose; end them here.
        for (const char* role : {"gateway", "litellm"}) {
            for (pid_t pid : startedPids(spy, QLatin1String(role))) {
                if (alive(pid)) {
                    ::kill(-pid, SIGKILL);
                }
            }
        }
    }

    void presetMaster() {
        Preferences prefs(prefsPath(root));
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
    REQUIRE_TEST_KEYRING(); // the main view's migration reads and writes the keyring
    presetMaster();
    QList<pid_t> firstRun;
    {
        AppProcess app(env, program);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(testsupport::waitUntil([&] { return httpStatus(configPort, "/health") == 200; }, 60s))
            << app.output().toStdString();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !startedPids(spy, QStringLiteral("litellm")).isEmpty(); }, 60s))
            << app.output().toStdString();
        // Every trigger of this launch has had its chance by now.
        testsupport::spin(1500ms);
        firstRun = startedPids(spy, QStringLiteral("gateway"));
        EXPECT_EQ(firstRun.size(), 1) << "the start pipeline ran more than once";
        ASSERT_TRUE(app.running());
        // A logout's SIGTERM quits through the event loop, as "Quit Orvesta" does.
        EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output().toStdString();
    }
    ASSERT_FALSE(firstRun.isEmpty());
    // Quitting leaves the daemons running in their own process groups.
    testsupport::spin(300ms);
    EXPECT_TRUE(alive(firstRun.first()));

    {
        AppProcess app(env, program);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return startedPids(spy, QStringLiteral("gateway")).size() == 2; }, 60s))
            << app.output().toStdString();
        // The next launch's pipeline stopped the stale gateway first.
        EXPECT_TRUE(testsupport::waitUntil([&] { return !alive(firstRun.first()); }, 60s));
        EXPECT_TRUE(testsupport::waitUntil([&] { return httpStatus(configPort, "/health") == 200; }, 60s));
    }
}

// A first run: no role, no gates. The window opens on the setup check, then
// onboarding, then the sections; a user at the keyboard continues, pages to
// the role cards, picks "Master Node" and gets started. Only the ports are
// preset: the config server takes a free one; the pick gives the daemons
// the Master's own (8001, 4001). The pick starts the config server and the
// daemons; finishing and the main view's start task find the pipeline
// already run this launch.
TEST_F(StartupE2E, FirstRunThroughSetupAndOnboardingToAMaster) {
    REQUIRE_TEST_KEYRING(); // the main view's migration reads and writes the keyring
    // Until the pick the node syncs as a Client does; a Master serving 8080
    // here would send it a store to merge while it quits.
    if (port8080Taken()) {
        GTEST_SKIP() << "port 8080 is taken: the first run would sync with whatever serves it";
    }
    apptest::VirtualDisplay display;
    if (const QString why = display.start(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    {
        Preferences prefs(prefsPath(root));
        prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:%1").arg(gatewayPort));
        prefs.setInteger(PrefKey::portKey(QLatin1String(ServiceId::gateway)), gatewayPort);
        prefs.setInteger(PrefKey::portKey(QLatin1String(ServiceId::litellm)), proxyPort);
        prefs.setInteger(PrefKey::portKey(QLatin1String(ServiceId::ollama)), testsupport::freeLoopbackPort());
        prefs.setInteger(PrefKey::configServerPort, configPort);
    }
    auto read = [&](const char* key) { return Preferences(prefsPath(root)).text(QString::fromLatin1(key)); };
    const std::optional<QString> yes = QStringLiteral("true");
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());

    AppProcess app(env, program);
    ASSERT_TRUE(app.started());
    const auto shows = [&](const char* what) {
        return testsupport::waitUntil([&] { return app.output().contains(QLatin1String(what)); }, 60s);
    };
    // The keyboard goes to the window under the pointer.
    display.movePointer(600, 400);
    ASSERT_TRUE(shows("The window shows the setup check.")) << app.output().toStdString();
    // "Continue to Dashboard" takes the focus once the check has ended.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            display.key(apptest::VirtualDisplay::kSpace);
            testsupport::spin(300ms);
            return read(PrefKey::hasCompletedSetup) == yes;
        },
        60s))
        << app.output().toStdString();
    ASSERT_TRUE(shows("The window shows the splash.")) << app.output().toStdString();
    ASSERT_TRUE(shows("The main view shows onboarding.")) << app.output().toStdString();
    ASSERT_TRUE(shows("The window shows the main view.")) << app.output().toStdString();
    testsupport::spin(500ms);
    EXPECT_FALSE(read(PrefKey::macOSNodeType).has_value());
    EXPECT_TRUE(startedPids(spy, QStringLiteral("gateway")).isEmpty()) << "no daemon before a role";

    // Two pages on, where "Master Node" takes the focus.
    for (unsigned long key : {apptest::VirtualDisplay::kRight, apptest::VirtualDisplay::kRight,
                              apptest::VirtualDisplay::kSpace}) {
        display.key(key);
        testsupport::spin(300ms);
    }
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return read(PrefKey::macOSNodeType) == QStringLiteral("master"); }, 60s))
        << app.output().toStdString();
    // The role change starts the config server and the daemons at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return httpStatus(configPort, "/health") == 200; }, 60s))
        << app.output().toStdString();
    EXPECT_FALSE(read(PrefKey::hasCompletedOnboarding).has_value());

    // On to the last page, whose "Get Started" takes the focus.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            display.key(apptest::VirtualDisplay::kRight);
            testsupport::spin(300ms);
            display.key(apptest::VirtualDisplay::kSpace);
            testsupport::spin(300ms);
            return read(PrefKey::hasCompletedOnboarding) == yes;
        },
        60s))
        << app.output().toStdString();
    ASSERT_TRUE(shows("The main view shows the sections.")) << app.output().toStdString();

    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !startedPids(spy, QStringLiteral("litellm")).isEmpty(); }, 60s))
        << app.output().toStdString();
    // Every trigger of this launch has had its chance by now.
    testsupport::spin(1500ms);
    EXPECT_EQ(startedPids(spy, QStringLiteral("gateway")).size(), 1)
        << "the start pipeline ran more than once";
    // Still serving; a busy application may be slow to answer one probe.
    EXPECT_TRUE(testsupport::waitUntil([&] { return httpStatus(configPort, "/health") == 200; }, 60s));
    EXPECT_EQ(read(PrefKey::macOSNodeType), QStringLiteral("master"));
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output().toStdString();
}

// A Client derives the config server at its gateway host's port 8080, so the
// Master must listen there: in a private network, or where 8080 is free.
TEST_F(StartupE2E, ClientPointedAtTheMasterSyncs) {
    REQUIRE_TEST_KEYRING(); // a Client purges the provider keys at launch
    if (port8080Taken()) {
        GTEST_SKIP() << "port 8080 is taken";
    }
    configPort = 8080;
    presetMaster();
    AppProcess master(env, program);
    ASSERT_TRUE(master.started());
    ASSERT_TRUE(testsupport::waitUntil([&] { return httpStatus(configPort, "/health") == 200; }, 60s))
        << master.output().toStdString();

    const QString clientRoot = dir.path() + QStringLiteral("/client");
    const QProcessEnvironment clientEnv = makeHome(clientRoot);
    {
        Preferences prefs(prefsPath(clientRoot));
        prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
        prefs.setBoolean(PrefKey::hasCompletedSetup, true);
        prefs.setBoolean(PrefKey::hasCompletedOnboarding, true);
        prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:%1").arg(gatewayPort));
    }
    AppProcess client(clientEnv, program);
    ASSERT_TRUE(client.started());
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return client.output().contains(QStringLiteral("Successfully synced database from Master")); },
        60s))
        << client.output().toStdString();
    // The keys' purge runs beside the sync and may end after it: a Client
    // quit before it ends purges at its next launch.
    const auto read = [&](const char* key) {
        return Preferences(prefsPath(clientRoot)).text(QString::fromLatin1(key));
    };
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return read(PrefKey::clientProviderKeysPurged) == QStringLiteral("true"); }, kPurgeLimit))
        << client.output().toStdString();
    client.quit();

    Preferences after(prefsPath(clientRoot));
    EXPECT_EQ(after.text(PrefKey::configServerEndpoint), QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(after.text(PrefKey::claudeEndpoint), QStringLiteral("http://127.0.0.1:18789"));
    EXPECT_TRUE(after.boolean(PrefKey::clientProviderKeysPurged));
    // A Client starts no daemons.
    EXPECT_TRUE(startedPids(clientRoot + QStringLiteral("/spy"), QStringLiteral("gateway")).isEmpty());
}

namespace {

// Every file and folder below `folder` whose mode lets anyone but the owner in.
QStringList openToOthers(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFile::permissions(path) & others) {
            out << path;
        }
    }
    if (QFile::permissions(folder) & others) {
        out << folder;
    }
    return out;
}

} // namespace

namespace {
std::string fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
}
} // namespace

// Two launches of a Client that never picked a theme, through the real store
// and preferences: the first creates the synced settings row (pushing its
// derived config endpoint), the second fills the missing theme from that row.
// The theme must still read as System. Each launch ends by a signal, exits 0
// and leaves a consistent store that only this user can read.
TEST_F(StartupE2E, ClientTwoLaunchesStaysOnSystemThemeAndQuitsCleanlyOnSignals) {
    REQUIRE_TEST_KEYRING(); // a Client purges the provider keys at launch
    const QString clientRoot = dir.path() + QStringLiteral("/client");
    const QProcessEnvironment clientEnv = makeHome(clientRoot);
    const QString prefsFile = prefsPath(clientRoot);
    {
        Preferences prefs(prefsFile);
        prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
        prefs.setBoolean(PrefKey::hasCompletedSetup, true);
        prefs.setBoolean(PrefKey::hasCompletedOnboarding, true);
        // Never resolves: the sync fails at once and reaches nobody.
        prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://gateway.invalid:8001"));
    }
    auto read = [&](const char* key) { return Preferences(prefsFile).text(QString::fromLatin1(key)); };

    const struct {
        int signalNumber;
        const char* waitFor;
    } launches[] = {{SIGTERM, PrefKey::configServerEndpoint}, {SIGINT, PrefKey::appTheme}};
    for (const auto& launch : launches) {
        AppProcess app(clientEnv, program);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(testsupport::waitUntil([&] { return read(launch.waitFor).has_value(); }, 60s))
            << launch.waitFor << "\n"
            << app.output().toStdString();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return read(PrefKey::clientProviderKeysPurged) == QStringLiteral("true"); }, kPurgeLimit))
            << app.output().toStdString() << "\npreferences:\n"
            << fileText(prefsFile);
        // The store runs on the SQLite built into the application, never the
        // system's library (whose write-ahead-log reset race loses commits).
        EXPECT_TRUE(app.output().contains(QStringLiteral("The store runs on SQLite %1 (%2)")
                                              .arg(QString::fromLatin1(sqlite3_libversion()),
                                                   QString::fromLatin1(CORVENAL_SQLITE_PINNED_SOURCE_ID))))
            << app.output().toStdString();
        const std::string maps = fileText(QStringLiteral("/proc/%1/maps").arg(app.pid()));
        EXPECT_NE(maps.find("/corvenal"), std::string::npos) << "the application's own map:\n" << maps;
        EXPECT_EQ(maps.find("libsqlite3"), std::string::npos) << maps;
        testsupport::spin(500ms);
        EXPECT_EQ(app.signalAndWait(launch.signalNumber), 0) << app.output().toStdString();
    }

    const std::optional<QString> theme = read(PrefKey::appTheme);
    EXPECT_EQ(theme.value_or(QStringLiteral("(missing)")).toStdString(), "dark")
        << "the synced row's default";
    EXPECT_EQ(AppThemes::fromPreference(theme), AppTheme::system);

    const QString data = clientRoot + QStringLiteral("/data");
    QStringList stores;
    QDirIterator it(data, {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        stores << it.next();
    }
    EXPECT_EQ(stores.size(), 2) << stores.join(QLatin1Char(' ')).toStdString();
    for (const QString& file : stores) {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << file.toStdString();
    }
    SQLite::Database synced(QDir(QFileInfo(stores.value(0)).absolutePath())
                                .filePath(QStringLiteral("Synced.sqlite"))
                                .toStdString(),
                            SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    EXPECT_EQ(synced.execAndGet(R"(SELECT "appTheme" FROM "CloudSettings")").getString(), "dark");

    // The store folder and every file in it (journal and shared memory
    // included), the preferences folder and file: this user's only.
    for (const QString& folder :
         {QFileInfo(stores.value(0)).absolutePath(), QFileInfo(prefsFile).absolutePath()}) {
        const QStringList open = openToOthers(folder);
        EXPECT_TRUE(open.isEmpty()) << open.join(QLatin1Char(' ')).toStdString();
    }
}

namespace {

// A gateway that never answers: it takes each connection, notes the request
// line and closes it unanswered, so every attempt fails at the transport and
// the listings wait to retry.
class DroppingGateway {
public:
    DroppingGateway() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine()) {
                        return;
                    }
                    m_requestLines << QString::fromLatin1(socket->readLine().trimmed());
                    socket->abort();
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int requestsFor(const QString& path) const {
        int n = 0;
        for (const QString& line : m_requestLines) {
            n += line.contains(QLatin1Char(' ') + path) ? 1 : 0;
        }
        return n;
    }

private:
    QTcpServer m_server;
    QStringList m_requestLines;
};

} // namespace

// A Client whose gateway cannot be reached quits on SIGTERM, and on SIGINT
// (which takes the same way out as "Quit Orvesta"), while its provider and
// model listings wait to retry: exit code 0 and, in the sanitizer build, no
// report of a task resuming into what quitting destroyed.
TEST_F(StartupE2E, ClientQuitsCleanlyWhileItsListingsRetryAnUnreachableGateway) {
    REQUIRE_TEST_KEYRING(); // a Client purges the provider keys at launch
    const QString clientRoot = dir.path() + QStringLiteral("/client");
    const QProcessEnvironment clientEnv = makeHome(clientRoot);
    const QString prefsFile = prefsPath(clientRoot);
    DroppingGateway dropping;
    ASSERT_NE(dropping.port(), 0);
    const quint16 refused = testsupport::freeLoopbackPort(); // nothing listens there

    const struct {
        const char* name;
        int signalNumber;
        bool refusedPort; // else the gateway that drops every request
    } launches[] = {{"SIGTERM, refused port", SIGTERM, true}, {"SIGINT, dropped requests", SIGINT, false}};
    for (const auto& launch : launches) {
        SCOPED_TRACE(launch.name);
        {
            Preferences prefs(prefsFile);
            prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
            prefs.setBoolean(PrefKey::hasCompletedSetup, true);
            prefs.setBoolean(PrefKey::hasCompletedOnboarding, true);
            prefs.setText(PrefKey::antigravityEndpoint,
                          QStringLiteral("http://127.0.0.1:%1").arg(launch.refusedPort ? refused : dropping.port()));
        }
        AppProcess app(clientEnv, program);
        ASSERT_TRUE(app.started());
        if (launch.refusedPort) {
            // Start-up is through once the key purge is stored; a listing
            // refused at once retries for ten seconds from then.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] {
                    return Preferences(prefsFile).text(QString::fromLatin1(PrefKey::clientProviderKeysPurged)) ==
                           QStringLiteral("true");
                },
                kPurgeLimit))
                << app.output().toStdString();
        } else {
            // A second attempt means the first one's retry wait has run; the
            // second is dropped as it arrives, and its wait begins.
            const QString providers = QStringLiteral("/api/v2/providers");
            ASSERT_TRUE(testsupport::waitUntil([&] { return dropping.requestsFor(providers) >= 2; }, 60s))
                << app.output().toStdString();
        }
        EXPECT_EQ(app.signalAndWait(launch.signalNumber), 0) << app.output().toStdString();
        const QString output = app.output();
        EXPECT_FALSE(output.contains(QLatin1String("Sanitizer")) || output.contains(QLatin1String("runtime error:")))
            << output.toStdString();
    }
}
