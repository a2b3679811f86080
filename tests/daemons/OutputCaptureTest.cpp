// The supervisor's capture of its daemons' output: tails per service id,
// private files, a fresh start at each launch, secrets redacted, and daemons
// that keep writing after the supervisor is gone.

#include "DaemonTestFixture.h"

#include "daemons/DaemonOutputCapture.h"
#include "daemons/ProcessControl.h"
#include "daemons/SecretRedactor.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>

using namespace daemontest;
using Stream = DaemonOutputCapture::Stream;

namespace {

QString fillPattern(int n) {
    QString s;
    for (int i = 0; i < n; ++i) {
        s.append(QChar(u'0' + i % 10));
    }
    return s;
}

std::optional<ManagedDaemon> launchGateway(Harness& h, qint64 port) {
    return testsupport::runTask(h.manager->launchGatewayProcess(port));
}

mode_t fileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class KeySecrets : public DaemonSecrets {
public:
    QCoro::Task<QString> proxyMasterKey() override { co_return QStringLiteral("sk-master-7f3a9c"); }
    QCoro::Task<std::optional<QString>> namedKey(QString account) override {
        if (account == QLatin1String("anthropicAPIKey")) {
            co_return QStringLiteral("sk-ant-4711-geheim");
        }
        co_return std::nullopt;
    }
};

} // namespace

TEST(SecretRedactor, ReplacesEverySecretLongestFirst) {
    SecretRedactor r;
    r.add(QString());
    r.add(QStringLiteral("abc"));
    r.add(QStringLiteral("abcdef"));
    r.add(QStringLiteral("abc"));
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"key=abcdef end", "key=[REDACTED] end"},
        {"abc abc", "[REDACTED] [REDACTED]"},
        {"no secret here", "no secret here"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.redact(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(OutputCapture, TailIsTheLastCharactersOfTheRedactedWindow) {
    const auto redactKey = [](QString t) {
        return t.replace(QStringLiteral("KEY"), QStringLiteral("[REDACTED]"));
    };
    // A key straddling the 2,000-character cut is redacted before the cut.
    const QByteArray text = QByteArray(3000, 'a') + "KEY" + QByteArray(1998, 'b');
    const QString tail = DaemonOutputCapture::tailOf(text, false, redactKey);
    EXPECT_EQ(tail.size(), DaemonOutputCapture::kTailChars);
    EXPECT_FALSE(tail.contains(QLatin1String("KE")));
    EXPECT_TRUE(tail.endsWith(QLatin1String("D]") + QString(1998, u'b')));
    // A window cut inside a multi-byte character drops the broken start.
    const QByteArray umlauts = QByteArray("\xbc") + QString(10, u'ü').toUtf8();
    EXPECT_EQ(DaemonOutputCapture::tailOf(umlauts, true, {}), QString(10, u'ü'));
}

TEST(OutputCapture, TailsPerServiceFollowTheDaemonAndANewLaunchStartsEmpty) {
    FakeHome home;
    home.setConf(QStringLiteral("gateway"), QStringLiteral("stdout_fill=5000\nstderr=gateway says hi\n"));
    Harness h(home);
    QSignalSpy changed(h.manager.get(), &LocalGatewayManager::outputTailsChanged);
    const int port = testsupport::freeLoopbackPort();
    const auto daemon = launchGateway(h, port);
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(waitForListener(port));

    const QString expected = fillPattern(5000).right(2000);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return h.manager->lastStdoutTail().value("gateway") == expected; }));
    EXPECT_EQ(h.manager->lastStderrTail().value("gateway"), QStringLiteral("gateway says hi\n"));
    EXPECT_FALSE(h.manager->lastStdoutTail().contains("litellm"));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.first().first().toString(), QStringLiteral("gateway"));
    for (Stream s : {Stream::out, Stream::err}) {
        EXPECT_EQ(fileMode(h.manager->outputFilePath("gateway", s)), 0600u);
    }
    EXPECT_EQ(QFileInfo(h.manager->outputFilePath("gateway", Stream::out)).absolutePath(),
              home.path() + QStringLiteral("/.brisvel/runtime"));

    // The next launch truncates the files and starts with empty tails.
    testsupport::runTask(h.manager->terminateDaemon(daemon));
    home.setConf(QStringLiteral("gateway"), QStringLiteral("stdout=second run\n"));
    const auto again = launchGateway(h, port);
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitForListener(port));
    h.manager->refreshOutputTails();
    EXPECT_EQ(h.manager->lastStdoutTail().value("gateway"), QStringLiteral("second run\n"));
    EXPECT_EQ(h.manager->lastStderrTail().value("gateway"), QString());
    EXPECT_TRUE(h.manager->lastStderrTail().contains("gateway"));
    EXPECT_EQ(QFileInfo(h.manager->outputFilePath("gateway", Stream::out)).size(), 11);
}

TEST(OutputCapture, HandedOverKeysNeverReachTheTailsOrTheExitRecord) {
    FakeHome home;
    home.setConf(QStringLiteral("litellm"), QStringLiteral("stderr_env=ANTHROPIC_API_KEY\n"));
    DaemonConfig c = home.config(0.01);
    c.litellmPort = testsupport::freeLoopbackPort();
    c.restartUnit = std::chrono::seconds(60); // no restart while the test looks
    c.providerFetchAttempts = 1;
    DaemonHooks hooks;
    hooks.secrets = std::make_shared<KeySecrets>();
    Harness h(home, c, hooks);
    const auto daemon = testsupport::runTask(h.manager->launchLiteLLM());
    ASSERT_TRUE(daemon);
    const QString errFile = h.manager->outputFilePath("litellm", Stream::err);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QFile f(errFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("sk-ant-4711-geheim");
    }));
    h.manager->refreshOutputTails();
    EXPECT_EQ(h.manager->lastStderrTail().value("litellm"), QStringLiteral("ANTHROPIC_API_KEY=[REDACTED]\n"));
    EXPECT_EQ(h.manager->redactSecrets(QStringLiteral("key sk-master-7f3a9c")),
              QStringLiteral("key [REDACTED]"));

    EXPECT_EQ(h.manager->exitRecordTail(QStringLiteral("litellm")),
              QStringLiteral("ANTHROPIC_API_KEY=[REDACTED]\n"));
    EXPECT_EQ(h.manager->exitRecordTail(QStringLiteral("claudeGateway")), std::nullopt);

    // The exit handling writes that tail into the registry before it drops
    // the record: the file never holds the key.
    h.manager->registry().registerDaemon(QStringLiteral("litellm"), daemon->pid, daemon->pgid, c.litellmPort,
                                         daemon->command, daemon->startTime);
    h.manager->handleLiteLLMExit(daemon->pid, 1);
    QFile registry(c.registryFile);
    ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
    EXPECT_FALSE(registry.readAll().contains("sk-ant-4711-geheim"));
}

TEST(OutputCapture, ADaemonOutlivingTheSupervisorKeepsWriting) {
    FakeHome home;
    home.setConf(QStringLiteral("gateway"), QStringLiteral("tick_ms=20\n"));
    Preferences prefs(home.path() + QStringLiteral("/prefs.ini"));
    EventBus bus;
    auto manager = std::make_unique<LocalGatewayManager>(home.config(0.01), prefs, bus);
    const int port = testsupport::freeLoopbackPort();
    const auto daemon = testsupport::runTask(manager->launchGatewayProcess(port));
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(waitForListener(port));
    const QString outFile = manager->outputFilePath("gateway", Stream::out);
    manager->standDown();
    manager.reset();

    const qint64 before = QFileInfo(outFile).size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(outFile).size() > before + 20; }));
    EXPECT_TRUE(proc::isAlive(daemon->pid));
    home.killAll();
}
