// The first-run setup check: its strict reading of the health document, and
// the page against a fake gateway on loopback (answers with any status, an
// empty body, a refused port, a stalled answer).

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "app/SetupWizardView.h"
#include "app/SystemHealthCheck.h"
#include "support/FakeGateway.h"
#include "support/TestSupport.h"
#include "support/TricklingServer.h"

#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::FakeGateway;
using testsupport::FakeReply;

namespace {

// These titles follow the order in which setupCheckRows returns its rows. The expected health
// vectors in the cases use the same positions, so a lone false at index 2 means the Ollama row and
// one at index 1 the Data Directory row.
const char* kRowTitles[] = {"Gateway Binary", "Data Directory", "Ollama", "LiteLLM", "LanceDB (RAG)"};

// The baseline document: it decodes and makes all five rows healthy, so a case has to change only
// what it is about. The status is a parameter because it drives the banner alone, independently of
// the services.
Json completeDocument(const std::string& status = "ok") {
    return Json{{"status", status},
                {"version", "2.1.0"},
                {"services",
                 {{"gateway", "ok"},
                  {"ollama", "ok"},
                  {"litellm", "ok"},
                  {"workspace_writable", "ok"},
                  {"lancedb", "ok"}}}};
}

// Reduces rows to their health flags, order kept, so that a whole page can be compared with one
// expected vector.
std::vector<bool> healthOf(const std::vector<SetupCheckRow>& rows) {
    std::vector<bool> out;
    for (const SetupCheckRow& r : rows) {
        out.push_back(r.healthy);
    }
    return out;
}

// What the check shows for one body: the rows' health and the banner.
struct Shown {
    std::vector<bool> healthy;
    bool banner;
};

// Takes a body through the decoder and then through both display functions. A JsonDecodeError is
// turned into "no document", which must show as five unhealthy rows without a banner; an exception
// of another type escapes and fails the test.
Shown showFor(const QByteArray& body) {
    std::optional<SystemHealth> health;
    try {
        health = decodeSystemHealth(body);
    } catch (const JsonDecodeError&) {
        health.reset();
    }
    return {healthOf(setupCheckRows(health)), showsDegradedBanner(health)};
}

// The parentheses pick the constructor taking a count and a value: five flags, one for each row.
const std::vector<bool> kAllOk(5, true);
const std::vector<bool> kNoneOk(5, false);

} // namespace

TEST(SystemHealthDecoder, RowsAndBannerTable) {
    // Each call edits a fresh copy, so no case sees another's change. The result is dumped to
    // bytes so that the case also passes through the JSON parsing.
    const auto with = [](const std::function<void(Json&)>& edit) {
        Json doc = completeDocument();
        edit(doc);
        return QByteArray::fromStdString(doc.dump());
    };
    // The cases follow three rules. A service string other than exactly "ok" makes only its own
    // row unhealthy; a required field that is absent or of the wrong type rejects the whole
    // document and so clears all five rows; the status touches only the banner, and only when
    // spelled exactly "degraded".
    const struct {
        const char* name;
        QByteArray body;
        std::vector<bool> healthy;
        bool banner;
    } cases[] = {
        {"complete ok", with([](Json&) {}), kAllOk, false},
        {"\"OK\" is not healthy",
         with([](Json& d) { d["services"]["ollama"] = "OK"; }),
         {true, true, false, true, true},
         false},
        {"\"ok \" is not healthy",
         with([](Json& d) { d["services"]["lancedb"] = "ok "; }),
         {true, true, true, true, false},
         false},
        {"rows in their order",
         with([](Json& d) { d["services"]["workspace_writable"] = "read-only"; }),
         {true, false, true, true, true},
         false},
        {"no version", with([](Json& d) { d.erase("version"); }), kNoneOk, false},
        {"lancedb null", with([](Json& d) { d["services"]["lancedb"] = nullptr; }), kNoneOk, false},
        {"a service as a number", with([](Json& d) { d["services"]["gateway"] = 1; }), kNoneOk, false},
        {"no services", with([](Json& d) { d.erase("services"); }), kNoneOk, false},
        {"degraded", with([](Json& d) { d["status"] = "degraded"; }), kAllOk, true},
        {"Degraded", with([](Json& d) { d["status"] = "Degraded"; }), kAllOk, false},
        {"degraded, incomplete", with([](Json& d) {
             // The missing service makes the decoding fail, and the status is lost with it: no
             // banner appears although the body says "degraded".
             d["status"] = "degraded";
             d["services"].erase("litellm");
         }),
         kNoneOk, false},
        {"error with every service ok", with([](Json& d) { d["status"] = "error"; }), kAllOk, false},
        {"unknown keys ignored", with([](Json& d) {
             // A service outside the known five is skipped instead of rejected, so its "down"
             // reaches no row.
             d["services"]["chromadb"] = "down";
             d["extra"] = 1;
         }),
         kAllOk, false},
        {"empty body", QByteArray(), kNoneOk, false},
        {"not JSON", QByteArray("<html>502</html>"), kNoneOk, false},
        {"a list", QByteArray("[]"), kNoneOk, false},
    };
    for (const auto& c : cases) {
        const Shown shown = showFor(c.body);
        EXPECT_EQ(shown.healthy, c.healthy) << c.name;
        EXPECT_EQ(shown.banner, c.banner) << c.name;
    }
    // No document at all: every row missing, no banner, titles in order.
    const std::vector<SetupCheckRow> none = setupCheckRows(std::nullopt);
    // This must stop the test on a mismatch, because the loop indexes kRowTitles by row and a
    // sixth row would read past its end.
    ASSERT_EQ(none.size(), 5u);
    for (std::size_t i = 0; i < none.size(); ++i) {
        EXPECT_EQ(none[i].title, QLatin1String(kRowTitles[i]));
        EXPECT_FALSE(none[i].healthy);
    }
    EXPECT_FALSE(showsDegradedBanner(std::nullopt));
}

// The first-run check's limit holds for the whole answer: a gateway that
// trickles a byte every 100 ms is no answer once the limit has passed.
TEST(SystemHealthCheck, ATricklingGatewayEndsAtTheLimit) {
    // The header promises 100000 bytes. At one byte every 100 ms they would take about 10000 s, so
    // within the 30 s wait below only the 500 ms limit can end the check. A timeout restarted by
    // each arriving byte would not end it either.
    testsupport::TricklingServer slow("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{", 100ms);
    SystemHealthCheck check(500ms, true);
    check.start(QUrl(slow.rootUrl() + QStringLiteral("/api/v2")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !check.isLoading(); }, 30s));
    EXPECT_FALSE(check.health());
    // Reaching the limit ends the check for good; a retry would show up as a second connection.
    EXPECT_EQ(slow.connections(), 1);
}

// The values "down" and "missing" each occur once, so mixing up ollama or lancedb with another
// field breaks the comparison. The decoder keeps the service strings as sent; turning them into
// healthy or not happens later, in the rows.
TEST(SystemHealthDecoder, ReadsEveryField) {
    const SystemHealth h = decodeSystemHealth(QByteArray::fromStdString(
        R"({"status":"degraded","version":"2.1.0","services":{"gateway":"ok","ollama":"down","litellm":"ok",)"
        R"("workspace_writable":"ok","lancedb":"missing"}})"));
    EXPECT_EQ(h, (SystemHealth{"degraded", "2.1.0", HealthServices{"ok", "down", "ok", "ok", "missing"}}));
    EXPECT_EQ(SystemHealthCheck::healthURL(QUrl(QStringLiteral("http://h:8001/api/v2"))),
              QUrl(QStringLiteral("http://h:8001/api/v2/system/health")));
    // A base with a trailing slash must give the same address as one without, not a doubled slash.
    EXPECT_EQ(SystemHealthCheck::healthURL(QUrl(QStringLiteral("http://h:8001/api/v2/"))),
              QUrl(QStringLiteral("http://h:8001/api/v2/system/health")));
}

// ---------------------------------------------------------------------------

namespace {

// Runs the real page against a fake gateway. The preferences file lies inside dir, so dir is
// declared first and destroyed after prefs. Each test holds its page as a local, which is gone
// before the members its callbacks use.
class SetupCheckPage : public ::testing::Test {
protected:
    // A minute, unless a case is about the limit: the fake answers on this
    // thread, and a busy machine running a sanitizer build may hold it for
    // seconds.
    std::unique_ptr<SetupWizardView> makePage(const QUrl& base, std::chrono::milliseconds limit = 60s) {
        // The base is captured by value because the page may ask for it after makePage has
        // returned. Showing the page starts the check, so a test has to set its route before
        // calling this.
        auto page = std::make_unique<SetupWizardView>(
            prefs, true, [this] { ++completions; }, nullptr, [base] { return base; }, limit);
        page->resize(900, 760);
        page->show();
        return page;
    }
    QUrl gatewayBase() const { return QUrl(gateway.baseUrl()); }

    static std::vector<bool> shownHealth(const SetupWizardView& page) { return healthOf(page.shownRows()); }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("p.ini"))};
    FakeGateway gateway;
    int completions = 0;
};

} // namespace

TEST_F(SetupCheckPage, LoadsThenShowsTheRowsAndContinueEndsOnce) {
    // A degraded status together with one failing service lets a single answer prove both the
    // banner and the row.
    Json doc = completeDocument("degraded");
    doc["services"]["ollama"] = "unreachable";
    // The delay holds the answer back while the loading state is examined below.
    gateway.on("GET", "/api/v2/system/health", FakeReply::json(doc).after(200ms));
    auto page = makePage(gatewayBase());
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(page->showsProgress());
    EXPECT_FALSE(page->continueButton()->isEnabled());
    EXPECT_TRUE(page->shownRows().empty());
    // A click on the disabled button must not get through: the count stays at zero.
    QTest::mouseClick(page->continueButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 0);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->isLoading(); }, 30s));
    EXPECT_FALSE(page->showsProgress());
    EXPECT_TRUE(page->continueButton()->isEnabled());
    EXPECT_EQ(shownHealth(*page), (std::vector<bool>{true, true, false, true, true}));
    EXPECT_TRUE(page->showsBanner());
    // One plain GET, no body, of the base URL + system/health.
    ASSERT_EQ(gateway.requests().size(), 1u);
    EXPECT_EQ(gateway.lastRequest().method, QByteArray("GET"));
    EXPECT_EQ(gateway.lastRequest().rawPath, QByteArray("/api/v2/system/health"));
    EXPECT_TRUE(gateway.lastRequest().body.isEmpty());

    // A finished check alone does not mark the setup as done; only the click on Continue stores
    // that, and it does so before the click returns.
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(PrefKey::hasCompletedSetup)));
    QTest::mouseClick(page->continueButton(), Qt::LeftButton);
    EXPECT_TRUE(prefs.boolean(QString::fromLatin1(PrefKey::hasCompletedSetup)));
    EXPECT_EQ(completions, 1);
}

// Whatever the way the check ends, the button can be pressed afterwards.
TEST_F(SetupCheckPage, OutcomesAgainstTheFakeGateway) {
    // The HTTP status does not decide the outcome, the body does: a 503 with a complete document
    // shows healthy rows. An answer that arrives but cannot be decoded is logged, while a
    // connection that brings no answer leaves the same rows without the log line.
    const struct {
        const char* name;
        std::optional<FakeReply> reply; // none: a refused port
        std::vector<bool> healthy;
        bool banner;
        bool decodeFailure;
    } cases[] = {
        {"503 with a complete body", FakeReply::json(completeDocument(), 503), kAllOk, false, false},
        {"200 with an empty body", FakeReply::empty(200), kNoneOk, false, true},
        {"404 with a detail", FakeReply::detail(404, "Not Found"), kNoneOk, false, true},
        {"refused port", std::optional<FakeReply>(), kNoneOk, false, false},
        {"dropped connection", FakeReply::dropped(), kNoneOk, false, false},
    };
    for (const auto& c : cases) {
        QUrl base = gatewayBase();
        if (!c.reply) {
            // A port nobody listens on.
            base.setPort(testsupport::freeLoopbackPort());
        } else {
            gateway.on("GET", "/api/v2/system/health", *c.reply);
        }
        // Capturing starts before the page exists, so that output from the start of the check is
        // included. It is ended before the first assertion, since an early return would otherwise
        // leave stdout captured for the tests that follow.
        testing::internal::CaptureStdout();
        auto page = makePage(base);
        const bool ended = testsupport::waitUntil([&] { return !page->isLoading(); }, 30s);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended) << c.name;
        EXPECT_EQ(shownHealth(*page), c.healthy) << c.name;
        EXPECT_EQ(page->showsBanner(), c.banner) << c.name;
        EXPECT_TRUE(page->continueButton()->isEnabled()) << c.name;
        // Checked in both directions: the line must be present for an undecodable answer and
        // absent in the other cases.
        EXPECT_EQ(out.find("Failed to decode health: ") != std::string::npos, c.decodeFailure)
            << c.name << out;
        gateway.clearRoutes();
    }
}

TEST_F(SetupCheckPage, AStalledAnswerEndsAtTheLimit) {
    gateway.on("GET", "/api/v2/system/health", FakeReply::hang());
    // Still loading 200 ms in, though the thread may stall: the limit is 2 s.
    auto page = makePage(gatewayBase(), 2s);
    // Only about a tenth of the 2 s limit is used up here, which leaves some 1.8 s for a slow
    // thread before the loading checks could fail.
    testsupport::spin(200ms);
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(page->continueButton()->isEnabled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->isLoading(); }, 30s));
    EXPECT_TRUE(page->continueButton()->isEnabled());
    EXPECT_EQ(shownHealth(*page), kNoneOk);
    // Five unhealthy rows do not hold the user back: Continue still completes the setup.
    QTest::mouseClick(page->continueButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1);
}

// Shown again, the page asks again without going back to loading, and a
// later answer replaces the rows; an answer without a body keeps them.
TEST_F(SetupCheckPage, ShowingAgainChecksAgain) {
    // The first document is degraded so that the last step can show the banner going away as well
    // as a row changing.
    gateway.on("GET", "/api/v2/system/health", FakeReply::json(completeDocument("degraded")));
    auto page = makePage(gatewayBase());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->isLoading(); }, 30s));
    EXPECT_EQ(shownHealth(*page), kAllOk);
    EXPECT_TRUE(page->showsBanner());

    gateway.on("GET", "/api/v2/system/health", FakeReply::dropped());
    // The page has to be hidden first, because show() on a visible widget delivers no new show
    // event.
    page->hide();
    page->show();
    EXPECT_FALSE(page->isLoading());
    // The second request proves that the page asked again. The pause after it gives the dropped
    // connection time to reach the page; without it the rows could be compared before the failure
    // was handled.
    ASSERT_TRUE(gateway.waitForRequests(2));
    testsupport::spin(200ms);
    EXPECT_EQ(shownHealth(*page), kAllOk) << "no body: the last document stays";

    Json doc = completeDocument();
    doc["services"]["gateway"] = "missing";
    gateway.on("GET", "/api/v2/system/health", FakeReply::json(doc));
    page->hide();
    page->show();
    // isLoading() stays false during a repeated check and cannot tell when the answer is in, so
    // the wait is for the gateway row itself to turn.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownHealth(*page).front() == false; }, 30s));
    EXPECT_FALSE(page->showsBanner());
}
