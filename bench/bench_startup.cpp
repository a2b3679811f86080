// Start-up of the real executable against an empty Qt Widgets window built
// from the same tree, under Xvfb: the time from the start of the process to
// its first mapped window, and its proportional memory (Pss of
// /proc/<pid>/smaps_rollup) 15 s after the start. The application runs as a
// Client whose gateway does not answer, in temporary folders, once with an
// empty store and once with 10,000 sessions and 100,000 events stored.
// Rounds are interleaved; the figures are medians. The first window is taken
// over many short launches (it varies with the machine's load far more than
// the memory does), the memory over a few launches left running. Skips
// without Xvfb.
//
// Environment: CORVENAL_STARTUP_WINDOW_ROUNDS (default 15),
// CORVENAL_STARTUP_ROUNDS (memory, default 3), CORVENAL_STARTUP_SETTLE_S
// (default 15).

#include "AppLaunch.h"
#include "SmapsRollup.h"

#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/PersistentStreamEvent.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace {

using applaunch::Home;
using applaunch::VirtualScreen;

constexpr int kSessions = 10000;
constexpr int kEventsPerSession = 10;

int envInt(const char* name, int fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

double pssMiB(qint64 pid) {
    const std::optional<double> kib = smapsRollupKiB("Pss:", QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    return kib ? *kib / 1024.0 : -1;
}

void prepareHome(const Home& home, bool largeStore) {
    home.enter();
    home.writeClientPreferences();
    if (!largeStore) {
        return;
    }
    ModelContainer container(defaultStoreFolder());
    ModelContext& context = container.mainContext();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int s = 0; s < kSessions; ++s) {
        auto session = std::make_shared<AgentSession>();
        session->setTitle("Session " + std::to_string(s));
        session->setCreatedAt(start.addSecs(s * 60));
        session->setUpdatedAt(start.addSecs(s * 60 + 30));
        context.insert(session);
        for (int e = 0; e < kEventsPerSession; ++e) {
            auto event = std::make_shared<PersistentStreamEvent>();
            event->setTimestamp(start.addSecs(s * 60 + e));
            event->setSessionID(session->id());
            event->setEventType("output");
            event->setContent("chunk " + std::to_string(e) + " of the assistant's streamed answer");
            event->setSession(session);
        }
        if (s % 1000 == 999) {
            context.save();
        }
    }
    context.save();
}

struct Sample {
    double firstWindowMs = -1;
    double pss = -1;
};

Sample measure(VirtualScreen& screen, const QString& program, const Home* home, int settleSeconds) {
    QProcess process;
    process.setProcessEnvironment(home ? home->environment(screen) : screen.environment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    Sample sample;
    if (!process.waitForStarted(10000)) {
        return sample;
    }
    const qint64 pid = process.processId();
    while (clock.elapsed() < 20000 && process.state() == QProcess::Running) {
        if (screen.hasMappedWindow(pid)) {
            sample.firstWindowMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::usleep(1000);
    }
    // A launch for the first window only ends once it is mapped.
    const qint64 settleAt = settleSeconds > 0 ? qint64(settleSeconds) * 1000 : 0;
    while (clock.elapsed() < settleAt && process.state() == QProcess::Running) {
        QThread::msleep(50);
    }
    if (settleSeconds > 0) {
        sample.pss = pssMiB(pid);
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return sample;
}

double median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("com.brisvel.Corvenal"));
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("bench_startup: skipped (Xvfb is not installed)\n");
        return 0;
    }
    VirtualScreen screen;
    if (!screen.start()) {
        std::printf("bench_startup: skipped (Xvfb did not start)\n");
        return 0;
    }
    const int windowRounds = envInt("CORVENAL_STARTUP_WINDOW_ROUNDS", 15);
    const int rounds = envInt("CORVENAL_STARTUP_ROUNDS", 3);
    const int settle = envInt("CORVENAL_STARTUP_SETTLE_S", 15);

    Home emptyHome;
    Home largeHome;
    prepareHome(emptyHome, false);
    std::printf("bench_startup: writing %d sessions and %d events...\n", kSessions, kSessions * kEventsPerSession);
    std::fflush(stdout);
    prepareHome(largeHome, true);
    const QString appProgram = QStringLiteral(CORVENAL_EXECUTABLE);
    const QString emptyProgram = QStringLiteral(CORVENAL_EMPTY_WINDOW);
    // One launch each first: one-time migrations are not what is measured.
    measure(screen, appProgram, &emptyHome, 3);
    measure(screen, appProgram, &largeHome, 5);

    const struct {
        const char* name;
        QString program;
        const Home* home;
    } kinds[] = {{"empty Qt window", emptyProgram, nullptr},
                 {"Client, empty store", appProgram, &emptyHome},
                 {"Client, 10,000 sessions / 100,000 events", appProgram, &largeHome}};
    std::map<int, std::vector<double>> firstWindow;
    std::map<int, std::vector<double>> pss;
    for (int round = 0; round < windowRounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            firstWindow[k].push_back(measure(screen, kinds[k].program, kinds[k].home, 0).firstWindowMs);
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::printf("  %-42s first window over %d launches:", kinds[k].name, windowRounds);
        for (double ms : firstWindow[k]) {
            std::printf(" %.1f", ms);
        }
        std::printf("\n");
    }
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const Sample s = measure(screen, kinds[k].program, kinds[k].home, settle);
            firstWindow[k].push_back(s.firstWindowMs);
            pss[k].push_back(s.pss);
            std::printf("  round %d  %-42s first window %7.1f ms  Pss %6.1f MiB\n", round + 1, kinds[k].name,
                        s.firstWindowMs, s.pss);
            std::fflush(stdout);
        }
    }
    const double baseWindow = median(firstWindow[0]);
    const double basePss = median(pss[0]);
    std::printf("\nbench_startup: medians of interleaved rounds (first window over %d launches, memory over %d, "
                "%d s after the start)\n",
                windowRounds + rounds, rounds, settle);
    for (int k = 0; k < 3; ++k) {
        const double w = median(firstWindow[k]);
        const double m = median(pss[k]);
        std::printf("  %-42s first window %7.1f ms (%.2fx)  Pss %6.1f MiB (%.2fx)\n", kinds[k].name, w,
                    baseWindow > 0 ? w / baseWindow : 0.0, m, basePss > 0 ? m / basePss : 0.0);
    }
    std::printf("  targets: first window <= 1.5x (empty store), <= 400 ms (large store); "
                "Pss <= 2.5x (empty store), <= 120 MB (large store)\n");
    return 0;
}
