// The Settings section in the application's main window, opened by a click in
// the sidebar: from the click until the page has painted with every card
// whole, with the longest stretch the window's thread was busy
// (longest_block_ms). Once as a Master (the engines, the orchestrator and the
// local endpoints) and once as a Client (the gateway connection).

#include "BenchMain.h"
#include "BlockMeter.h"

#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "settings/SettingsView.h"
#include "widgets/AppearanceController.h"
#include "widgets/DetailNavigationStack.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "support/FakeGateway.h"
#include "support/SectionWindow.h"
#include "support/TestSupport.h"

namespace {
using namespace std::chrono_literals;

// Counts the paints of the widget it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The process-wide services read their folders at first use.
struct Services {
    testsupport::TempHome home;
    testsupport::FakeGateway gateway;
    Services() {
        gateway.on("GET", "/api/v2/system/health", testsupport::FakeReply::json(Json{{"status", "ok"}}));
        Preferences& prefs = Preferences::shared();
        testsupport::skipFirstRun(prefs);
        prefs.setText(QString::fromLatin1(PrefKey::antigravityEndpoint), gateway.rootUrl());
    }
};

Services& services() {
    static auto* s = new Services();
    return *s;
}

// Every card is there and holds its whole content (what a page built in
// turns shows last).
bool whole(SettingsView& page, bool master) {
    const QStringList titles = page.cardTitles();
    const int cards = master ? 8 : 6;
    if (titles.size() != cards || !page.deleteButton()) {
        return false;
    }
    if (master) {
        return page.findChild<QWidget*>(QStringLiteral("localGatewayOrchestrator")) &&
               page.findChild<QWidget*>(QStringLiteral("localEndpointRows"));
    }
    return page.findChild<QWidget*>(QStringLiteral("lanceDBStatus")) != nullptr;
}

void openSettings(benchmark::State& state, bool master) {
    Services& s = services();
    Preferences& prefs = Preferences::shared();
    prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType),
                  master ? QStringLiteral("master") : QStringLiteral("client"));
    MainWindow window(prefs, AppearanceController::shared(), SectionPages::shared(), 0ms);
    if (!testsupport::openSection(window, AppTab::settings)) {
        state.SkipWithError("the main view never came");
        return;
    }
    auto* main = window.findChild<MainAppView*>();
    QListWidget* sidebar = main->sidebar();
    const QPoint row = sidebar->visualItemRect(sidebar->item(int(AppTab::settings))).center();
    const auto current = [&] { return qobject_cast<SettingsView*>(main->detail()->root()); };
    // The first visit builds what every later one shares (the bookkeeper, the supervisor).
    testsupport::waitUntil([&] { return current() && whole(*current(), master); }, 10s);

    double longest = 0;
    double settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // From the "Select an option" page, so only the Settings page is measured.
        main->model().setSelectedTab(std::nullopt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testsupport::waitUntil([&] { return current() == nullptr; });
        QCoreApplication::processEvents();
        state.ResumeTiming();

        BlockMeter meter;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, row);
        PaintCounter painted;
        QPointer<SettingsView> page = current();
        if (page) {
            page->installEventFilter(&painted);
        }
        int paintsWhenWhole = -1;
        const bool done = testsupport::waitUntil(
            [&] {
                if (!page) {
                    return false;
                }
                if (paintsWhenWhole < 0 && whole(*page, master)) {
                    paintsWhenWhole = painted.paints;
                    page->update();
                }
                return paintsWhenWhole >= 0 && painted.paints > paintsWhenWhole;
            },
            10s);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!done) {
            state.SkipWithError("the page never came whole");
            break;
        }
        settled = std::max(settled, ms);
        longest = std::max(longest, meter.longestMs());
        if (page) {
            page->removeEventFilter(&painted);
        }
    }
    state.counters["settled_ms"] = settled;
    state.counters["longest_block_ms"] = longest;
    (void)s;
}
} // namespace

static void OpenSettingsAsMaster(benchmark::State& state) {
    openSettings(state, true);
}
BENCHMARK(OpenSettingsAsMaster)->Unit(benchmark::kMillisecond)->Iterations(8);

static void OpenSettingsAsClient(benchmark::State& state) {
    openSettings(state, false);
}
BENCHMARK(OpenSettingsAsClient)->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
