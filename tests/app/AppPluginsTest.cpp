// The web engine and the speech stack come as plugins loaded on first use:
// the executable links none of them, and each plugin loads into a host built
// as the executable is (this test executable) and resolves every symbol.

#include "artifacts/ArtifactDetailPlugin.h"
#include "assistant/SpeechPlugin.h"
#include "core/AppPlugins.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kHeavyLibraries[] = {"libQt6WebEngineCore", "libQt6WebEngineWidgets", "libQt6Quick.",
                                       "libQt6Qml.", "libQt6TextToSpeech", "libQt6Multimedia",
                                       "libpocketsphinx"};

QString mappedLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLatin1(maps.readAll()) : QString();
}

// The global symbols of `file` by name, with nm's kind letter: its dynamic
// table (what it exports and imports) or its whole symbol table. Versioned
// names belong to shared libraries and are left out.
std::map<std::string, char> symbolTable(const QString& file, bool dynamicOnly) {
    QProcess nm;
    QStringList arguments{QStringLiteral("-P"), file};
    if (dynamicOnly) {
        arguments.prepend(QStringLiteral("-D"));
    }
    nm.start(QStringLiteral(CORVENAL_NM), arguments);
    std::map<std::string, char> symbols;
    if (!nm.waitForFinished(60000) || nm.exitCode() != 0) {
        ADD_FAILURE() << CORVENAL_NM << " failed on " << file.toStdString();
        return symbols;
    }
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 2 && fields[1].size() == 1 && !fields[0].contains('@')) {
            symbols.emplace(fields[0].toStdString(), fields[1].at(0));
        }
    }
    return symbols;
}

// A global definition: nm's capital letters but U, and unique globals.
bool definesGlobally(char kind) {
    return (kind >= 'A' && kind <= 'Z' && kind != 'U') || kind == 'u';
}

class AppPluginsTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("CORVENAL_PLUGIN_DIR", CORVENAL_PLUGIN_DIR); }
    void TearDown() override { qunsetenv("CORVENAL_PLUGIN_DIR"); }
};

TEST_F(AppPluginsTest, ExecutableLinksNeitherTheWebEngineNorTheSpeechStack) {
    // What the dynamic loader maps at start, as ldd shows it.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CORVENAL_EXECUTABLE), {});
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString loaded = QString::fromLocal8Bit(process.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Widgets"))) << loaded.toStdString();
    for (const char* library : kHeavyLibraries) {
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
    }
}

TEST_F(AppPluginsTest, ArtifactDetailPluginMapsTheWebEngineWhenLoaded) {
    testsupport::TempHome home;
    EXPECT_FALSE(mappedLibraries().contains(QStringLiteral("libQt6WebEngineCore")));
    QString error;
    auto* plugin = AppPlugins::load<ArtifactDetailPlugin>(QString::fromLatin1(kArtifactDetailPluginName), &error);
    ASSERT_NE(plugin, nullptr) << error.toStdString();
    EXPECT_TRUE(mappedLibraries().contains(QStringLiteral("libQt6WebEngineCore")));

    ArtifactDetailRequest request;
    request.artifactId = "a1";
    request.title = QStringLiteral("notes.txt");
    request.artifact = Artifact("a1", "s1", std::nullopt, std::nullopt, std::nullopt, ArtifactType::text,
                                "notes.txt", std::nullopt, std::string("hello"), std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
    std::unique_ptr<QWidget> detail(plugin->createDetail(request));
    ASSERT_NE(detail, nullptr);
    EXPECT_STREQ(detail->metaObject()->className(), "RemoteArtifactDetailView");
    // Loaded once: the second call hands out the same instance.
    EXPECT_EQ(AppPlugins::load<ArtifactDetailPlugin>(QString::fromLatin1(kArtifactDetailPluginName)), plugin);
}

// Loaded ahead: the module is mapped on a worker, and the instance is made on
// a later turn of the main thread, where a load then finds it.
TEST_F(AppPluginsTest, APluginLoadedAheadIsReadyForItsFirstUse) {
    const QString name = QString::fromLatin1(kSpeechPluginName);
    if (AppPlugins::isLoaded(name)) {
        GTEST_SKIP() << "the speech plugin is loaded already in this process";
    }
    // What is given while the load runs waits for it; each runs on a turn
    // after the one that made the instance.
    std::vector<std::pair<QObject*, bool>> calls;
    const auto note = [&](QObject* object) { calls.emplace_back(object, AppPlugins::isLoaded(name)); };
    AppPlugins::loadAhead(name, note);
    EXPECT_TRUE(AppPlugins::isLoadingAhead(name));
    AppPlugins::loadAhead(name, note);
    EXPECT_FALSE(AppPlugins::isLoaded(name));
    ASSERT_TRUE(testsupport::waitUntil([&] { return AppPlugins::isLoaded(name); }, std::chrono::seconds(60)));
    EXPECT_FALSE(AppPlugins::isLoadingAhead(name));
    EXPECT_TRUE(mappedLibraries().contains(QStringLiteral("libQt6TextToSpeech")));
    auto* plugin = AppPlugins::load<SpeechPlugin>(name);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls.size() == 2; }));
    QObject* instance = AppPlugins::instance(name);
    for (const auto& [object, loaded] : calls) {
        EXPECT_EQ(object, instance);
        EXPECT_TRUE(loaded);
    }
    // Given after, on the next turn, with the same instance.
    AppPlugins::loadAhead(name, note);
    EXPECT_EQ(calls.size(), 2u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls.back().first, instance);
    EXPECT_EQ(AppPlugins::load<SpeechPlugin>(name), plugin);
}

TEST_F(AppPluginsTest, SpeechPluginGivesTheEngines) {
    QString error;
    auto* plugin = AppPlugins::load<SpeechPlugin>(QString::fromLatin1(kSpeechPluginName), &error);
    ASSERT_NE(plugin, nullptr) << error.toStdString();
    EXPECT_TRUE(mappedLibraries().contains(QStringLiteral("libQt6TextToSpeech")));
    const std::unique_ptr<SpeechEngine> engine = plugin->createSpeechEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(engine->metaObject()->className(), "QtSpeechEngine");
    const std::unique_ptr<AudioCapture> capture = plugin->createAudioCapture();
    ASSERT_NE(capture, nullptr);
    EXPECT_STREQ(capture->metaObject()->className(), "QtAudioCapture");
}

TEST_F(AppPluginsTest, HostsExportEverySymbolThePluginsShareWithThem) {
    // A plugin binds to the host's copy of what it imports, and of what it
    // holds a weak copy of itself (inline functions with their statics,
    // template statics, typeinfo, vtables) only when the host exports it;
    // otherwise the plugin resolves to its own copy: a second singleton.
    const QString hosts[] = {QStringLiteral(CORVENAL_EXECUTABLE), QCoreApplication::applicationFilePath()};
    const char* const plugins[] = {kArtifactDetailPluginName, kSpeechPluginName};
    for (const QString& host : hosts) {
        const std::map<std::string, char> defined = symbolTable(host, false);
        const std::map<std::string, char> exported = symbolTable(host, true);
        for (const char* plugin : plugins) {
            const QString module = QStringLiteral(CORVENAL_PLUGIN_DIR "/lib%1.so").arg(QLatin1String(plugin));
            int shared = 0;
            std::string missing;
            for (const auto& [name, kind] : symbolTable(module, true)) {
                const bool named = kind == 'U' || kind == 'V' || kind == 'W' || kind == 'u' || kind == 'v' ||
                                   kind == 'w';
                const auto inHost = defined.find(name);
                if (!named || inHost == defined.end() || !definesGlobally(inHost->second)) {
                    continue;
                }
                ++shared;
                const auto out = exported.find(name);
                if (out == exported.end() || !definesGlobally(out->second)) {
                    missing += "\n  " + name;
                }
            }
            EXPECT_GT(shared, 0) << plugin;
            EXPECT_TRUE(missing.empty()) << host.toStdString() << " does not export, for " << plugin << ":"
                                         << missing;
        }
    }
}

TEST_F(AppPluginsTest, MissingPluginSaysWhyAndTheSpeechStandInsReportIt) {
    QString error;
    EXPECT_EQ(AppPlugins::instance(QStringLiteral("corvenal_no_such_plugin"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("libcorvenal_no_such_plugin.so"))) << error.toStdString();

    const std::unique_ptr<SpeechEngine> engine = unavailableSpeechEngine(error);
    engine->speak(SpeechUtterance{QStringLiteral("hello")});
    EXPECT_FALSE(engine->isSpeaking());
    EXPECT_EQ(engine->errorString(), error);
    const std::unique_ptr<AudioCapture> capture = unavailableAudioCapture(error);
    EXPECT_THROW(capture->start(), SpeechError);
}

} // namespace
