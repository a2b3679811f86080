#include "DaemonTestFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace daemontest;
using Engine = LocalGatewayManager::Engine;

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

bool waitInstalled(Harness& h, Engine e) {
    return testsupport::waitUntil([&] { return !h.manager->isInstallerRunning(e); }, std::chrono::seconds(30));
}

} // namespace

TEST(InstallationCheck, EachEngineByItsOwnEvidence) {
    FakeHome home;
    DaemonConfig c = home.config(0.01);
    c.packagedGatewayPath = home.path() + "/no-gateway";
    c.uvCandidates = {home.path() + "/no-uv"};
    c.toolDirs = {home.path() + "/no-tools/"};
    c.ollamaPort = testsupport::freeLoopbackPort();
    {
        // Only a system interpreter: nothing is installed yet.
        Harness h(home, c);
        testsupport::runTask(h.manager->checkInstallation());
        EXPECT_EQ(h.events(), (QStringList{"Antigravity: notInstalled", "ChromaDB: notInstalled", "LiteLLM: notInstalled",
                                           "Claude: notInstalled", "Ollama: notInstalled"}));
    }
    touch(c.venvPath + "/bin/python3");
    touch(c.venvPath + "/bin/litellm");
    touch(c.venvPath + "/lib/python3.11/site-packages/chromadb/__init__.py");
    {
        Harness h(home, c);
        h.manager->setState(Engine::claude, GatewayState::running());
        h.published.clear();
        testsupport::runTask(h.manager->checkInstallation());
        EXPECT_EQ(h.events(), (QStringList{"Antigravity: ready", "ChromaDB: ready", "LiteLLM: ready", "Claude: running",
                                           "Ollama: notInstalled"}));
    }
    {
        // The packaged gateway carries every engine but the model server.
        Harness h(home);
        testsupport::runTask(h.manager->checkInstallation());
        EXPECT_EQ(h.manager->claudeState(), GatewayState::ready());
        EXPECT_EQ(h.manager->ollamaState(), GatewayState::ready());
    }
}

TEST(InstallationCheck, AnsweringModelServerIsInstalledWhereverItLives) {
    struct Case {
        const char* healthStatus; // nullptr: nothing listens
        const char* state;
    };
    const Case cases[] = {{"200", "ready"}, {"404", "notInstalled"}, {nullptr, "notInstalled"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.healthStatus ? k.healthStatus : "nothing listening");
        FakeHome home;
        DaemonConfig c = home.config(0.01);
        c.toolDirs = {home.path() + "/no-tools/"};
        c.ollamaPort = testsupport::freeLoopbackPort();
        if (k.healthStatus) {
            home.setConf(QStringLiteral("webserver"),
                         QStringLiteral("health_status=%1\n").arg(k.healthStatus));
            startFake(home, QStringLiteral("webserver"),
                      {QStringLiteral("--port"), QString::number(c.ollamaPort)});
            ASSERT_TRUE(waitForListener(c.ollamaPort));
        }
        Harness h(home, c);
        testsupport::runTask(h.manager->checkInstallation());
        EXPECT_EQ(h.events("Ollama"), QStringList{QString::fromLatin1(k.state)});
    }
}

TEST(Installers, GatewayEnvironmentIsCreatedThenFilled) {
    FakeHome home;
    Harness h(home);
    h.manager->installAntigravitySDK();
    EXPECT_EQ(h.manager->antigravityState(), GatewayState::installing());
    // A second run while the first is busy is refused.
    h.manager->installAntigravitySDK();
    ASSERT_TRUE(waitInstalled(h, Engine::antigravity));
    EXPECT_EQ(h.manager->antigravityState(), GatewayState::ready());
    EXPECT_EQ(h.events("Antigravity"), (QStringList{"installing", "ready"}));
    const auto venv = home.runs(QStringLiteral("venv"));
    ASSERT_EQ(venv.size(), 1u);
    EXPECT_EQ(venv[0].argv.mid(1), (QStringList{"-m", "venv", h.manager->venvPath()}));
    const auto pip = home.runs(QStringLiteral("pip"));
    ASSERT_EQ(pip.size(), 1u);
    EXPECT_EQ(pip[0].argv[0], h.manager->venvPath() + "/bin/python3");
    EXPECT_EQ(pip[0].argv.mid(1, 4), (QStringList{"-m", "pip", "install", "--require-virtualenv"}));
    EXPECT_TRUE(pip[0].env.contains(QStringLiteral("PYO3_USE_ABI3_FORWARD_COMPATIBILITY=1")));
    QFile requirements(pip[0].argv.last());
    ASSERT_TRUE(requirements.open(QIODevice::ReadOnly));
    const QStringList packages = QString::fromUtf8(requirements.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(packages.first(), "google-antigravity");
    EXPECT_EQ(packages.last(), "psutil");
    EXPECT_EQ(packages.size(), 26);

    // With the environment in place the next run goes straight to pip.
    h.manager->installClaudeAgentSDK();
    ASSERT_TRUE(waitInstalled(h, Engine::claude));
    EXPECT_EQ(h.manager->claudeState(), GatewayState::ready());
    EXPECT_EQ(home.runs(QStringLiteral("venv")).size(), 1u);
    EXPECT_FALSE(home.runs(QStringLiteral("pip")).back().env.contains(QStringLiteral("PYO3_USE_ABI3_FORWARD_COMPATIBILITY=1")));
}

TEST(Installers, FailuresEndInTheEnginesErrorState) {
    FakeHome home;
    {
        Harness h(home);
        h.manager->installChromaDB();
        EXPECT_EQ(h.manager->chromadbState(),
                  GatewayState::error(QStringLiteral("Python venv not found. Install Antigravity SDK first.")));
        EXPECT_TRUE(home.runs(QStringLiteral("pip")).empty());
    }
    {
        DaemonConfig c = home.config(0.01);
        c.python3Candidates = {home.path() + "/no-python"};
        Harness h(home, c);
        h.manager->installAntigravitySDK();
        EXPECT_EQ(
            h.manager->antigravityState(),
            GatewayState::error(QStringLiteral("Could not find Python3 installed on this computer. Please "
                                               "install Python 3 from the system's packages.")));
    }
    {
        home.setConf(QStringLiteral("venv"), QStringLiteral("exit_code=1\n"));
        Harness h(home);
        h.manager->installAntigravitySDK();
        ASSERT_TRUE(waitInstalled(h, Engine::antigravity));
        EXPECT_EQ(h.manager->antigravityState(),
                  GatewayState::error(QStringLiteral("Failed to create python virtual environment.")));
    }
    {
        home.setConf(QStringLiteral("venv"), QString());
        home.setConf(QStringLiteral("pip"), QStringLiteral("exit_code=1\n"));
        Harness h(home);
        h.manager->installAntigravitySDK();
        ASSERT_TRUE(waitInstalled(h, Engine::antigravity));
        h.manager->installLiteLLM();
        ASSERT_TRUE(waitInstalled(h, Engine::litellm));
        EXPECT_EQ(h.manager->litellmState(), GatewayState::error(QStringLiteral("pip install litellm failed. Exit code: 1")));
    }
    {
        DaemonConfig c = home.config(0.01);
        c.toolDirs = {home.path() + "/no-tools/"};
        Harness h(home, c);
        h.manager->installOllama();
        EXPECT_TRUE(h.manager->ollamaState().isError());
        EXPECT_TRUE(h.manager->ollamaState().message().contains(QStringLiteral("package manager")));
    }
}

TEST(ExitSupervision, GatewayExitReasons) {
    FakeHome home;
    Harness h(home);
    struct Case {
        std::optional<int> status;
        const char* stderrTail;
        const char* reason;
    };
    const Case cases[] = {
        {127, nullptr, "Executable not found (exit 127)"},
        {2, nullptr, "Wrong command-line arguments (exit 2)"},
        {1, nullptr, "Gateway exited with code 1"},
        {1, "OSError: [Errno 98] Address already in use", "Port 8001 already in use"},
        {1, "ModuleNotFoundError: No module named 'gateway'", "Python module import failed"},
        {1, "something else", "Gateway exited with code 1"},
        {-9, nullptr, "Gateway killed by signal 9"},
        {0, nullptr, "Gateway exited unexpectedly (code 0)"},
        {std::nullopt, nullptr, "Gateway exited with an unknown status"},
    };
    for (const Case& c : cases) {
        FakeHome caseHome;
        Harness ch(caseHome);
        if (c.stderrTail) {
            // The failed pre-flight of a development launch stores the tail.
            caseHome.setConf(QStringLiteral("preflight"), QStringLiteral("exit_code=1\nstderr=%1\n").arg(c.stderrTail));
            DaemonConfig cfg = caseHome.config(0.01);
            cfg.packagedGatewayPath.clear();
            cfg.gatewayFallbackDir = caseHome.path();
            Harness dev(caseHome, cfg);
            EXPECT_FALSE(testsupport::runTask(dev.manager->launchGatewayProcess(8001)));
            EXPECT_EQ(dev.manager->lastStderrTail().value(QStringLiteral("gateway")), QString::fromUtf8(c.stderrTail) + "\n");
            EXPECT_EQ(dev.manager->gatewayExitReason(c.status, 8001), QString::fromUtf8(c.reason));
        } else {
            EXPECT_EQ(ch.manager->gatewayExitReason(c.status, 8001), QString::fromUtf8(c.reason));
        }
    }
}

TEST(ExitSupervision, ExitsDuringAStopChangeNothing) {
    FakeHome home;
    Harness h(home);
    h.manager->registry().registerDaemon(QStringLiteral("litellm"), 77, 77, 4001, QStringLiteral("litellm"), 1);
    testsupport::runTask(h.manager->stopAllDaemons());
    h.published.clear();
    h.manager->handleLiteLLMExit(77, 1);
    h.manager->handleGatewayExit(78, -9, 8001);
    EXPECT_TRUE(h.published.isEmpty());
    EXPECT_TRUE(h.manager->registry().record(QStringLiteral("litellm")));
    EXPECT_EQ(h.manager->litellmRetryCount(), 0);
}
