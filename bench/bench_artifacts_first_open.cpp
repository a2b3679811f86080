// The first web-rendered artifact of a fresh process, as the application
// opens it: the detail plugin loaded from the build tree, the artifact read
// from a fake gateway over the shared runtime facade, and a 77-byte Markdown
// file shown in a window that is already on screen. Each repetition is a
// process of its own (this executable started again with
// CORVENAL_FIRST_WEB_CHILD set), since only the first artifact of a process
// loads the web engine.
//
// Reported: the time from the open until the page has rendered its text, the
// longest block of the window's thread from the moment the Artifacts section
// is shown until then, and the proportional memory (Pss) the process gained
// over that time. The open comes as the section is shown ("AtOnce"), or once
// the section has readied the detail ("AfterWarmUp"). Runs offscreen, and
// on a virtual X display (xvfb-run) when CORVENAL_FIRST_WEB_X11 is set.
//
// Run it inside scripts/with-test-session.sh (the shared services open the
// test keyring). Environment: CORVENAL_FIRST_WEB_ROUNDS (default 5).

#include "BlockMeter.h"
#include "SmapsRollup.h"

#include "artifacts/ArtifactDetailPlugin.h"
#include "core/AppLogger.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/SessionDocuments.h"
#include "runtime/RuntimeController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QVBoxLayout>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "support/FakeGateway.h"
#include "support/PluginPageShown.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kChildVariable = "CORVENAL_FIRST_WEB_CHILD";

// The process's proportional memory, in KiB.
long pssKilobytes() { return static_cast<long>(smapsRollupKiB("Pss:").value_or(0)); }

// One open in this process; prints the time until shown and the longest block
// (ms), the Pss gained (KiB) and whether the OpenGL driver's compiler (LLVM)
// got loaded.
int runChild(int argc, char** argv, bool afterWarmUp) {
    testsupport::TempHome home;
    QApplication app(argc, argv);
    AppLogger::shared().setSink(std::make_shared<MemoryLogSink>());
    if (qEnvironmentVariableIsEmpty("CORVENAL_PLUGIN_DIR")) {
        qputenv("CORVENAL_PLUGIN_DIR", CORVENAL_PLUGIN_DIR);
    }

    testsupport::FakeGateway gateway;
    GatewayArtifact document;
    document.id = "first";
    document.sessionId = "s";
    document.fileName = "notes.md";
    document.mimeType = "text/markdown";
    document.createdAt = "2026-12-13T09:30:05Z";
    document.content = "# Notes\n\nThe gateway keeps `after_sequence` across reconnects.\n\n- one\n- two\n";
    gateway.on("GET", "/api/v2/artifacts/first", testsupport::FakeReply::json(wire::toJson(document)));
    gateway.on("GET", "/api/v2/resource-events/latest-sequence",
               testsupport::FakeReply::json(Json{{"sequence", 1}}));
    Preferences& prefs = Preferences::shared();
    prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    prefs.setText(QString::fromLatin1(PrefKey::antigravityEndpoint), gateway.rootUrl());
    RuntimeController::shared();

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    window.resize(900, 700);
    window.show();
    if (!testsupport::waitUntil(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); })) {
        return 1;
    }
    // The application's start is done, as it is long before a user shows a
    // section: its event stream is open. (Opening it loads the TLS backend,
    // a library load on this thread that would otherwise wait for the load
    // ahead of the web engine, which holds the dynamic loader's lock.)
    if (!gateway.waitForWebSockets(1, std::chrono::seconds(60))) {
        return 1;
    }
    QApplication::processEvents();

    const long pssBefore = pssKilobytes();
    BlockMeter meter;
    // The Artifacts section is shown.
    prepareArtifactDetailAhead();
    if (afterWarmUp && !testsupport::waitUntil(isArtifactDetailPrepared, std::chrono::seconds(60))) {
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    ArtifactDetailRequest request;
    request.artifactId = "first";
    request.title = QStringLiteral("notes.md");
    request.artifact =
        Artifact("first", "s", std::nullopt, std::nullopt, std::nullopt, ArtifactType::markdown, "notes.md",
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, QDateTime::currentDateTimeUtc());
    request.isFullscreen = [] { return false; };
    request.setFullscreen = [](bool) {};
    QWidget* detail = createPluginArtifactDetail(request);
    layout->addWidget(detail);
    detail->show();

    const bool rendered = testsupport::waitUntil([&] { return testsupport::pluginPageShown(*detail); },
                                                 std::chrono::seconds(120));
    if (!rendered) {
        return 1;
    }
    const double shownMs = double(clock.nsecsElapsed()) / 1e6;
    const double longest = meter.longestMs();
    const long pssAfter = pssKilobytes();
    QFile maps(QStringLiteral("/proc/self/maps"));
    const bool openGL = maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libLLVM");
    std::printf("FIRST_WEB %.1f %.1f %ld %d\n", shownMs, longest, pssAfter - pssBefore, int(openGL));
    std::fflush(stdout);
    delete detail;
    return 0;
}

int rounds() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("CORVENAL_FIRST_WEB_ROUNDS", &ok);
    return ok && n > 0 ? n : 5;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void firstWebArtifact(benchmark::State& state, const char* mode) {
    std::vector<double> shown;
    std::vector<double> blocks;
    std::vector<double> memory;
    double openGL = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds(); ++round) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(mode));
            if (qEnvironmentVariableIsSet("CORVENAL_FIRST_WEB_X11")) {
                environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            } else {
                environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            }
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {});
            if (!child.waitForFinished(300000) || child.exitCode() != 0) {
                state.SkipWithError("the child never showed the artifact");
                return;
            }
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                if (line.startsWith("FIRST_WEB ")) {
                    const QList<QByteArray> fields = line.split(' ');
                    shown.push_back(fields.at(1).toDouble());
                    blocks.push_back(fields.at(2).toDouble());
                    memory.push_back(fields.at(3).toDouble() / 1024.0);
                    openGL = std::max(openGL, fields.at(4).toDouble());
                }
            }
        }
    }
    state.counters["shown_ms"] = median(shown);
    state.counters["shown_ms_max"] = shown.empty() ? 0 : *std::max_element(shown.begin(), shown.end());
    state.counters["longest_block_ms"] = median(blocks);
    state.counters["longest_block_ms_max"] =
        blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
    state.counters["pss_MiB"] = median(memory);
    state.counters["rounds"] = double(shown.size());
    state.counters["opengl_loaded"] = openGL;
}

void FirstWebArtifactAtOnce(benchmark::State& state) {
    firstWebArtifact(state, "at-once");
}
BENCHMARK(FirstWebArtifactAtOnce)->Unit(benchmark::kMillisecond)->Iterations(1);

void FirstWebArtifactAfterWarmUp(benchmark::State& state) {
    firstWebArtifact(state, "after-warm-up");
}
BENCHMARK(FirstWebArtifactAfterWarmUp)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = qgetenv(kChildVariable);
    if (!mode.isEmpty()) {
        return runChild(argc, argv, mode == "after-warm-up");
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
