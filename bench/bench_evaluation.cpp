// The dataset editor with a large dataset: 5,000 test cases loaded through the
// editor's model from the fake gateway, filled into the list and painted
// offscreen; and the list's fill and paint alone.

#include "app/core/AppLogger.h"
#include "evaluation/DatasetEditorView.h"
#include "evaluation/TestCaseListModel.h"
#include "evaluation/TestCaseRowDelegate.h"

#include <QApplication>
#include <QListView>
#include <benchmark/benchmark.h>

#include "support/RuntimeFacadeRig.h"

namespace {
constexpr int kCases = 5000;

Json casesJson() {
    Json rows = Json::array();
    for (int i = 0; i < kCases; ++i) {
        rows.push_back(Json{{"id", "case-" + std::to_string(i)},
                            {"dataset_id", "ds"},
                            {"variables",
                             {{"task", "Write a function that solves task " + std::to_string(i)},
                              {"language", i % 2 ? "Python" : "SQL"},
                              {"Context", std::string(static_cast<size_t>(40 + i % 200), 'x')}}},
                            {"expected_output", i % 3 ? Json("def solve(): ...") : Json(nullptr)},
                            {"rubric", nullptr},
                            {"created_at", "2026-12-01T10:00:00Z"},
                            {"updated_at", "2026-12-01T10:00:00Z"}});
    }
    return rows;
}

EvaluationDatasetDTO dataset() {
    EvaluationDatasetDTO d;
    d.id = "ds";
    d.name = "Large";
    return d;
}
} // namespace

static void LoadAndPaintFiveThousand(benchmark::State& state) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases", testsupport::FakeReply::json(casesJson()));
    rig.gateway.on("GET", "/api/v2/evals/runs", testsupport::FakeReply::json(Json::array()));
    for (auto _ : state) {
        DatasetEditorView editor(*rig.controller, dataset());
        editor.resize(1000, 800);
        editor.show(); // starts the load
        testsupport::waitUntil([&] { return editor.model().testCases().size() == kCases; },
                               std::chrono::seconds(60));
        editor.testCaseList()->viewport()->repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(editor.testCaseList()->model()->rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kCases);
}
BENCHMARK(LoadAndPaintFiveThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

static void FillAndPaintFiveThousand(benchmark::State& state) {
    std::vector<EvaluationTestCaseDTO> cases;
    for (const Json& row : casesJson()) {
        cases.push_back(wire::fromJson<EvaluationTestCaseDTO>(row));
    }
    for (auto _ : state) {
        TestCaseListModel model;
        QListView view;
        view.setItemDelegate(new TestCaseRowDelegate(&view));
        view.setModel(&model);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(900, 700);
        view.show();
        model.setTestCases(cases);
        view.viewport()->repaint();
        QApplication::processEvents();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kCases);
}
BENCHMARK(FillAndPaintFiveThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppLogger::shared().setSink(std::make_shared<MemoryLogSink>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
