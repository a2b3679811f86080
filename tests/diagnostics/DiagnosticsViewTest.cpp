// The Diagnostics page and its loader against the fake gateway: the load's
// outcomes, its triggers, the alert, the timer and the export.

#include "diagnostics/DiagnosticsView.h"
#include "UrlOpenSpy.h"
#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/SectionPages.h"
#include "widgets/AppPageContainer.h"
#include "widgets/DetailNavigationStack.h"
#include "diagnostics/DiagnosticsWidgets.h"
#include "diagnostics/SystemHealthDiagnostics.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
Json metricsJson(std::int64_t sessions) {
    return Json{{"gateway_sessions_total", sessions},          {"gateway_tool_calls_total", 40},
                {"gateway_security_denials_total", 2},         {"gateway_workflow_runs_total", 7},
                {"gateway_runtime_errors_total", 1},           {"gateway_vector_search_seconds_avg", 0.0123},
                {"gateway_model_tokens_per_second_avg", 42.0}, {"gateway_tool_duration_seconds_avg", 0.5}};
}

Json auditJson(int count, const std::string& prefix = "a") {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(Json{{"id", prefix + std::to_string(i)},
                            {"trace_id", "trace-" + std::to_string(i) + "-0123456789"},
                            {"category", "tool_call"},
                            {"action", "run_command"},
                            {"created_at", "2026-12-13T09:30:05Z"},
                            {"details_summary", nullptr}});
    }
    return list;
}

// Lets the event loop run for `ms` milliseconds.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const QByteArray kMetrics = "/api/v2/diagnostics/metrics";
const QByteArray kAudit = "/api/v2/audit";

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.gateway.on(
            "GET", "/api/v2/system/health",
            FakeReply::json(Json::parse(R"({"status":"ok","services":{"ollama":"ok","litellm":"ok"}})")));
    }
    void serve(std::int64_t sessions, int entries, std::chrono::milliseconds delay = 0ms) {
        rig.gateway.on("GET", kMetrics, FakeReply::json(metricsJson(sessions)).after(delay));
        rig.gateway.on("GET", kAudit, FakeReply::json(auditJson(entries)).after(delay));
    }
    size_t requestsTo(const QByteArray& path) const {
        size_t n = 0;
        for (const auto& r : rig.gateway.requests()) {
            n += r.rawPath == path ? 1 : 0;
        }
        return n;
    }
    // The text the gateway client reports for the metrics request's failure.
    QString metricsFailureText() {
        try {
            testsupport::runTask(rig.controller->fetchDiagnosticMetrics());
        } catch (const std::exception& e) {
            return QString::fromStdString(describeException(e));
        }
        return {};
    }
    SystemHealthChecks::Places places() const { return {home.path(), {}}; }

    QTemporaryDir home;
    RuntimeFacadeRig rig;
};
} // namespace

TEST_F(DiagnosticsTest, BothRequestsSucceed) {
    serve(12, 3);
    DiagnosticsLoader loader(*rig.controller);
    testsupport::runTask(loader.loadData());
    ASSERT_TRUE(loader.metrics());
    EXPECT_EQ(loader.metrics()->gatewaySessionsTotal, 12);
    ASSERT_EQ(loader.auditLogs().size(), 3u);
    EXPECT_EQ(loader.auditLogs()[0].id, "a0");
    EXPECT_FALSE(loader.error());
    EXPECT_FALSE(loader.isLoading());
    ASSERT_EQ(requestsTo(kAudit), 1u);
    for (const auto& r : rig.gateway.requests()) {
        if (r.rawPath == kAudit) {
            EXPECT_EQ(r.queryValue(QStringLiteral("limit")), QStringLiteral("50"));
        }
    }
}

TEST_F(DiagnosticsTest, MetricsFailureGivesUpTheAuditRequestAndKeepsTheOldData) {
    serve(12, 3);
    DiagnosticsLoader loader(*rig.controller);
    testsupport::runTask(loader.loadData());
    ASSERT_TRUE(loader.metrics());

    rig.gateway.on("GET", kMetrics, FakeReply::detail(500, "metrics store down"));
    const QString failure = metricsFailureText();
    ASSERT_FALSE(failure.isEmpty());
    // The audit answer would bring new entries, late (within the client's
    // time-out, so only the loader can give it up).
    rig.gateway.on("GET", kAudit, FakeReply::json(auditJson(9, "new")).after(1500ms));
    testsupport::runTask(loader.loadData());
    // The load ended without waiting for the audit answer.
    EXPECT_EQ(rig.gateway.pendingReplies(), 1);
    ASSERT_TRUE(loader.error());
    EXPECT_EQ(QString::fromStdString(loader.error()->message),
              QStringLiteral("Failed to load diagnostics: ") + failure);
    EXPECT_EQ(loader.error()->source, "Diagnostics");
    EXPECT_EQ(loader.error()->severity, ErrorSeverity::error);
    EXPECT_TRUE(loader.error()->recoverable);
    EXPECT_FALSE(loader.error()->retryable);
    EXPECT_FALSE(loader.isLoading());
    // When the audit answer comes it changes nothing.
    ASSERT_TRUE(rig.gateway.waitForReplies());
    settle(100);
    EXPECT_EQ(loader.metrics()->gatewaySessionsTotal, 12);
    ASSERT_EQ(loader.auditLogs().size(), 3u);
    EXPECT_EQ(loader.auditLogs()[0].id, "a0");
}

TEST_F(DiagnosticsTest, AuditFailureDropsTheMetrics) {
    rig.gateway.on("GET", kMetrics, FakeReply::json(metricsJson(5)));
    rig.gateway.on("GET", kAudit, FakeReply::detail(503, "audit offline"));
    DiagnosticsLoader loader(*rig.controller);
    testsupport::runTask(loader.loadData());
    EXPECT_FALSE(loader.metrics());
    EXPECT_TRUE(loader.auditLogs().empty());
    ASSERT_TRUE(loader.error());
    EXPECT_TRUE(QString::fromStdString(loader.error()->message)
                    .startsWith(QStringLiteral("Failed to load diagnostics: ")));
    EXPECT_TRUE(QString::fromStdString(loader.error()->message).contains(QStringLiteral("audit offline")));
}

TEST_F(DiagnosticsTest, ATriggerDuringALoadSendsNothing) {
    serve(1, 1, 300ms);
    DiagnosticsLoader loader(*rig.controller);
    loader.refresh();
    ASSERT_TRUE(loader.isLoading());
    loader.refresh();
    testsupport::runTask(loader.loadData()); // ends at once
    EXPECT_TRUE(loader.isLoading());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !loader.isLoading(); }));
    EXPECT_EQ(requestsTo(kMetrics), 1u);
    EXPECT_EQ(requestsTo(kAudit), 1u);
    EXPECT_TRUE(loader.metrics());
}

TEST_F(DiagnosticsTest, TheTimerRunsOnlyWhileThePageIsShown) {
    serve(1, 1);
    DiagnosticsLoader loader(*rig.controller, 50ms);
    EXPECT_FALSE(loader.isTimerActive());
    loader.pageShown();
    EXPECT_TRUE(loader.isTimerActive());
    // The appearance load, then ticks.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo(kMetrics) >= 3; }));
    loader.pageHidden();
    EXPECT_FALSE(loader.isTimerActive());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !loader.isLoading(); }));
    const size_t sent = requestsTo(kMetrics);
    settle(200);
    EXPECT_EQ(requestsTo(kMetrics), sent);
    EXPECT_EQ(DiagnosticsLoader::defaultInterval, 10s);
}

TEST_F(DiagnosticsTest, TheAppearanceLoadEndsSilentlyWhenThePageGoesAway) {
    serve(1, 1, 300ms);
    DiagnosticsLoader loader(*rig.controller, 1h);
    loader.pageShown();
    ASSERT_TRUE(loader.isLoading());
    loader.pageHidden();
    EXPECT_FALSE(loader.isLoading());
    settle(500);
    EXPECT_FALSE(loader.error());
    EXPECT_FALSE(loader.metrics());
    // A tick's or the button's load runs to its end.
    loader.refresh();
    loader.pageHidden();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !loader.isLoading(); }));
    EXPECT_TRUE(loader.metrics());
}

TEST_F(DiagnosticsTest, PageShowsProgressThenCardAndRows) {
    serve(12, 3, 300ms);
    DiagnosticsView view(*rig.controller, places(), 1h);
    view.resize(1100, 900);
    view.show();
    // First load under way: the progress indicator stands in for the card.
    ASSERT_TRUE(view.loader().isLoading());
    EXPECT_TRUE(view.loadingIndicator()->isVisible());
    EXPECT_FALSE(view.metricsCard()->isVisible());
    EXPECT_TRUE(view.emptyAudit()->isVisible());
    EXPECT_FALSE(view.auditList()->isVisible());
    EXPECT_TRUE(view.systemHealth()->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.loader().isLoading(); }));
    EXPECT_FALSE(view.loadingIndicator()->isVisible());
    EXPECT_TRUE(view.metricsCard()->isVisible());
    ASSERT_EQ(view.tiles().size(), 8u);
    EXPECT_EQ(view.tiles()[0]->accessibleName(), QStringLiteral("Sessions, 12"));
    EXPECT_EQ(view.tiles()[7]->content().value, QStringLiteral("0.012s"));
    EXPECT_EQ(view.auditRows().size(), 3u);
    EXPECT_EQ(view.auditList()->findChildren<DividerLine*>().size(), 2u);
    EXPECT_FALSE(view.emptyAudit()->isVisible());
    EXPECT_EQ(view.container()->title(), QStringLiteral("Diagnostics & Observability"));
    EXPECT_FALSE(view.container()->subtitle());

    // A refresh keeps the card without a progress indicator.
    serve(13, 60, 300ms);
    view.refreshButton()->click();
    ASSERT_TRUE(view.loader().isLoading());
    EXPECT_TRUE(view.metricsCard()->isVisible());
    EXPECT_FALSE(view.loadingIndicator()->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.loader().isLoading(); }));
    EXPECT_EQ(view.tiles()[0]->content().value, QStringLiteral("13"));
    // More than 50 entries: all shown, in order.
    ASSERT_EQ(view.auditRows().size(), 60u);
    EXPECT_EQ(view.auditRows()[59]->content().id, QStringLiteral("a59"));
    EXPECT_EQ(view.auditList()->findChildren<DividerLine*>().size(), 59u);
}

TEST_F(DiagnosticsTest, AFailedFirstLoadShowsOnlyTheAlert) {
    rig.gateway.on("GET", kMetrics, FakeReply::detail(500, "down"));
    rig.gateway.on("GET", kAudit, FakeReply::json(auditJson(1)));
    DiagnosticsView view(*rig.controller, places(), 1h);
    view.resize(1100, 900);
    view.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.alert() != nullptr; }));
    EXPECT_FALSE(view.metricsCard()->isVisible());
    EXPECT_FALSE(view.loadingIndicator()->isVisible());
    EXPECT_TRUE(view.emptyAudit()->isVisible());
    EXPECT_EQ(view.alert()->windowTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(view.alert()->text().startsWith(QStringLiteral("Failed to load diagnostics: ")));
}

TEST_F(DiagnosticsTest, ASuccessClosesTheAlertAndADismissedAlertComesBackAtTheNextFailingTick) {
    rig.gateway.on("GET", kMetrics, FakeReply::detail(500, "down"));
    rig.gateway.on("GET", kAudit, FakeReply::json(auditJson(1)));
    DiagnosticsView view(*rig.controller, places(), 150ms);
    view.resize(1100, 900);
    view.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.alert() && view.alert()->isVisible(); }));
    // Dismissed with "OK": the error is cleared ...
    view.alert()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.alert() == nullptr; }, 100ms));
    EXPECT_FALSE(view.loader().error());
    // ... and the next failing tick brings it back.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.alert() && view.alert()->isVisible(); }));
    ASSERT_TRUE(view.loader().error());

    // The gateway recovers: the next load's success closes the open alert.
    serve(4, 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.alert() == nullptr; }));
    EXPECT_FALSE(view.loader().error());
    EXPECT_TRUE(view.metricsCard()->isVisible());
}

TEST_F(DiagnosticsTest, ExportOpensTheMastersDefaultAuditExportAddress) {
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    rig.prefs.remove(PrefKey::antigravityEndpoint);
    UrlOpenSpy spy;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &spy, "open");
    {
        DiagnosticsView view(*rig.controller, places(), 1h);
        view.exportButton()->click();
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(spy.opened.size(), 1);
    EXPECT_EQ(spy.opened[0].toString(), QStringLiteral("http://127.0.0.1:8001/api/v2/audit/export"));
    // The page downloads nothing itself.
    EXPECT_EQ(requestsTo("/api/v2/audit/export"), 0u);
}

TEST_F(DiagnosticsTest, ExportWithoutABrowserSaysWhyAndShowsTheAddress) {
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    rig.prefs.remove(PrefKey::antigravityEndpoint);
    DiagnosticsView view(*rig.controller, places(), 1h);
    view.show();
    for (const bool opens : {true, false}) {
        view.setUrlOpener([opens](const QUrl&) { return opens; });
        view.exportButton()->click();
        EXPECT_EQ(view.exportFailure() != nullptr, !opens);
    }
    EXPECT_EQ(view.exportFailure()->informativeText(),
              QStringLiteral("http://127.0.0.1:8001/api/v2/audit/export"));
    EXPECT_TRUE(view.exportFailure()->text().contains(QStringLiteral("browser")));
}

TEST_F(DiagnosticsTest, OpeningTheSectionLoadsOnce) {
    serve(1, 1);
    rig.prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    SectionPages pages;
    pages.registerPage(AppTab::diagnostics,
                       [&] { return new DiagnosticsView(*rig.controller, places(), 1h); });
    MainAppView main(rig.prefs, pages);
    main.resize(1200, 800);
    main.show();
    main.navigateTab(AppTab::diagnostics);
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo(kAudit) >= 1; }));
    settle(300);
    EXPECT_EQ(requestsTo(kMetrics), 1u);
    EXPECT_EQ(requestsTo("/api/v2/system/health"), 1u);
}

TEST_F(DiagnosticsTest, TheSectionShowsThePageAndPollsOnlyWhileSelected) {
    EXPECT_TRUE(SectionPages::shared().isAvailable(AppTab::diagnostics));
    serve(1, 1);
    rig.prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    SectionPages pages;
    QPointer<DiagnosticsView> page;
    pages.registerPage(AppTab::diagnostics, [&] {
        page = new DiagnosticsView(*rig.controller, places(), 50ms);
        return page.data();
    });
    MainAppView main(rig.prefs, pages);
    main.resize(1200, 800);
    main.show();
    main.navigateTab(AppTab::diagnostics);
    ASSERT_TRUE(page);
    EXPECT_EQ(main.detail()->root(), page.data());
    EXPECT_TRUE(page->loader().isTimerActive());
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo(kMetrics) >= 2; }));
    main.navigateTab(AppTab::dashboard);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page || !page->loader().isTimerActive(); }));
    settle(100);
    const size_t sent = requestsTo(kMetrics);
    settle(200);
    EXPECT_EQ(requestsTo(kMetrics), sent);
}

TEST(AuditLogRowView, SummaryOnlyWhenGivenAndAtMostTwoLines) {
    AuditRowContent content;
    content.id = QStringLiteral("a1");
    content.badge = QStringLiteral("A_VERY_LONG_CATEGORY_NAME_THAT_STAYS_WHOLE");
    content.action = QStringLiteral("run_command");
    content.time = QStringLiteral("12/13/26, 9:30:05 AM");
    content.trace = QStringLiteral("01234567");
    {
        AuditLogRow row(content);
        EXPECT_EQ(row.findChild<ThemedText*>(QStringLiteral("summary")), nullptr);
        // The badge is never narrower than its text.
        auto* badge = row.findChild<CategoryBadge*>(QStringLiteral("badge"));
        ASSERT_NE(badge, nullptr);
        // A long category widens the badge beyond its 60 minimum; a short one keeps it.
        EXPECT_GT(badge->sizeHint().width(), 200);
        EXPECT_EQ(CategoryBadge(QStringLiteral("OK")).sizeHint().width(), 60);
        EXPECT_EQ(badge->minimumSizeHint(), badge->sizeHint());
    }
    content.summary = QString(QStringLiteral("a long summary of what happened ")).repeated(40);
    AuditLogRow row(content);
    auto* summary = row.findChild<ThemedText*>(QStringLiteral("summary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->maxLines(), 2);
    auto* action = row.findChild<ThemedText*>(QStringLiteral("action"));
    ASSERT_NE(action, nullptr);
    const int oneLine = summary->heightForWidth(100000);
    const int narrow = summary->heightForWidth(200);
    EXPECT_GT(narrow, oneLine);
    EXPECT_LT(narrow, 3 * oneLine);
    EXPECT_EQ(summary->heightForWidth(50), narrow);
}
