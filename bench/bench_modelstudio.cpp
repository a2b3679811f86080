// The Model Studio page over 100 providers and 5,000 models (50 per provider):
// the time from building the page to its first paint, a relayout when the
// window's width changes (with the longest stretch the window's thread was
// busy, longest_block_ms), and the page's cost when a refresh publishes a new
// model list (and when a publication leaves both lists as they were).

#include "BenchMain.h"
#include "BlockMeter.h"

#include "core/AppLogger.h"
#include "modelstudio/ModelStudioView.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "support/RuntimeFacadeRig.h"

namespace {
constexpr int kProviders = 100;
constexpr int kModels = 5000;

Json providersJson() {
    Json rows = Json::array();
    const char* kinds[] = {"ollama", "openai", "anthropic", "litellm_proxy", "openai_compatible"};
    for (int i = 0; i < kProviders; ++i) {
        rows.push_back(Json{{"id", "provider-" + std::to_string(i)},
                            {"name", "Provider " + std::to_string(i)},
                            {"kind", kinds[i % 5]},
                            {"is_enabled", i % 7 != 0},
                            {"is_local_only", false},
                            {"is_healthy", i % 3 != 0},
                            {"last_error", i % 11 == 0 ? Json("Rate limit exceeded") : Json(nullptr)},
                            {"model_count", kModels / kProviders},
                            {"last_refresh_at", "2026-12-13T09:30:05.123Z"}});
    }
    return rows;
}

Json modelsJson() {
    Json rows = Json::array();
    for (int i = 0; i < kModels; ++i) {
        const int p = i % kProviders;
        rows.push_back(Json{{"id", "model-" + std::to_string(i)},
                            {"provider_id", "provider-" + std::to_string(p)},
                            {"provider_kind", p % 5 == 0 ? "ollama" : "openai"},
                            {"model_id", "model-" + std::to_string(i) + ":latest"},
                            {"display_name", "Model " + std::to_string(i)},
                            {"family", "llama"},
                            {"size_bytes", 4700000000LL + i},
                            {"supports_tools", true},
                            {"context_window", 131072}});
    }
    return rows;
}

// A controller whose provider registry holds the large lists; the gateway
// then stops answering, so a page's own start-up refresh changes nothing.
struct LargeStudio {
    RuntimeFacadeRig rig;
    LargeStudio() {
        rig.gateway.on("GET", "/api/v2/providers", testsupport::FakeReply::json(providersJson()));
        rig.gateway.on("GET", "/api/v2/models", testsupport::FakeReply::json(Json{{"models", modelsJson()}}));
        testsupport::runTask(rig.controller->refreshProviders(nullptr));
        rig.gateway.on("GET", "/api/v2/providers", testsupport::FakeReply::hang());
    }
};

LargeStudio& studio() {
    static LargeStudio* s = new LargeStudio();
    return *s;
}

class PaintSeen : public QObject {
public:
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            seen = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Shows the page and lets the window draw itself once, as a window a user
// resizes has long been drawn; grab() alone paints into a pixmap, not the window.
void showPainted(QWidget& page) {
    PaintSeen painted;
    page.installEventFilter(&painted);
    page.show();
    testsupport::waitUntil([&] { return painted.seen; }, std::chrono::seconds(60));
    page.removeEventFilter(&painted);
}
} // namespace

static void OpenToFirstPaint(benchmark::State& state) {
    LargeStudio& s = studio();
    if (s.rig.controller->state().provider.availableModels.size() != kModels) {
        state.SkipWithError("the registry did not load the lists");
        return;
    }
    for (auto _ : state) {
        ModelStudioView page(*s.rig.controller, nullptr);
        page.resize(1280, 900);
        page.show();
        QPixmap shot = page.grab();
        benchmark::DoNotOptimize(shot.width());
        state.PauseTiming();
        page.hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

static void RelayoutOnResize(benchmark::State& state) {
    LargeStudio& s = studio();
    ModelStudioView page(*s.rig.controller, nullptr);
    page.resize(1280, 900);
    showPainted(page);
    bool wide = false;
    double longest = 0;
    for (auto _ : state) {
        wide = !wide;
        BlockMeter meter;
        page.resize(wide ? 1600 : 1100, 900); // 4 and 3 columns
        QApplication::processEvents();
        QPixmap shot = page.grab();
        benchmark::DoNotOptimize(shot.width());
        longest = std::max(longest, meter.longestMs());
    }
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(RelayoutOnResize)->Unit(benchmark::kMillisecond)->Iterations(10);

static void RefreshPublishesANewModelList(benchmark::State& state) {
    LargeStudio& s = studio();
    ModelStudioView page(*s.rig.controller, nullptr);
    page.resize(1280, 900);
    page.show();
    page.grab();
    int round = 0;
    for (auto _ : state) {
        ++round;
        state.PauseTiming();
        std::vector<ModelDTO> models = s.rig.controller->state().provider.availableModels;
        models[std::size_t(round % kModels)].displayName = "Renamed " + std::to_string(round);
        state.ResumeTiming();
        s.rig.controller->updateState(
            [&](RuntimeState& st) { st.provider.availableModels = std::move(models); });
        QApplication::processEvents();
        QPixmap shot = page.grab();
        benchmark::DoNotOptimize(shot.width());
    }
}
BENCHMARK(RefreshPublishesANewModelList)->Unit(benchmark::kMillisecond)->Iterations(10);

// Most publications (telemetry, service states) leave both lists alone.
static void PublicationWithUnchangedLists(benchmark::State& state) {
    LargeStudio& s = studio();
    ModelStudioView page(*s.rig.controller, nullptr);
    page.resize(1280, 900);
    page.show();
    page.grab();
    for (auto _ : state) {
        s.rig.controller->setGatewayStatus(QStringLiteral("Online"));
        QApplication::processEvents();
    }
}
BENCHMARK(PublicationWithUnchangedLists)->Unit(benchmark::kMicrosecond)->Iterations(50);

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
