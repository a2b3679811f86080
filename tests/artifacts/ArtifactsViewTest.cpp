// The Artifacts page offscreen over the fake gateway and a real store: the
// four bodies, the alert, the silent loads (timer and resource events), the
// overlay's callbacks and its fullscreen flag.

#include "artifacts/ArtifactsView.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ErrorAlert.h"
#include "widgets/ThemeColors.h"
#include "artifacts/ArtifactGroupList.h"
#include "artifacts/ArtifactOverlay.h"
#include "artifacts/CategoryChip.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

const char* kSessionId = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";

Json artifactJson(const std::string& id, const std::string& createdAt,
                  const std::string& sessionId = kSessionId, const char* type = "code",
                  std::int64_t size = 1200) {
    return Json{{"id", id},          {"session_id", sessionId}, {"created_at", createdAt},
                {"file_name", id},   {"artifact_type", type},   {"runtime_kind", "claude_agent_sdk"},
                {"size_bytes", size}};
}

Json listOf(const Json& artifacts) {
    return Json{{"artifacts", artifacts}, {"total", artifacts.size()}};
}

struct ArtifactsViewTest : ::testing::Test {
    RuntimeFacadeRig rig;
    QTemporaryDir storeDir;
    ModelContainer store{storeDir.path()};
    std::unique_ptr<ArtifactsView> view;
    std::vector<ArtifactDetailRequest> requests; // each overlay content asked for

    void SetUp() override {
        // The stored session names the gateway's lower-case id.
        auto session = AgentSession::create(QUuid::fromString(QString::fromLatin1(kSessionId)),
                                            QDateTime::currentDateTimeUtc(), std::nullopt, nullptr,
                                            std::nullopt, std::nullopt, std::nullopt, true, "Refactor login",
                                            "w-home", "Home", std::nullopt, std::nullopt);
        store.mainContext().insert(session);
        store.mainContext().save();
        view = std::make_unique<ArtifactsView>(*rig.controller, store.mainContext(), rig.bus);
        view->list()->setAnimationsEnabled(false);
        view->resize(1000, 800);
        ArtifactDetailFactory standard = standardArtifactDetailFactory();
        view->setDetailFactory([this, standard](const ArtifactDetailRequest& request) {
            requests.push_back(request);
            return standard(request);
        });
    }
    void TearDown() override { view.reset(); }

    void answer(const Json& artifacts) {
        rig.gateway.on("GET", "/api/v2/artifacts", FakeReply::json(listOf(artifacts)));
    }
    std::size_t listRequests() const {
        std::size_t n = 0;
        for (const auto& r : rig.gateway.requests()) {
            n += r.path() == QStringLiteral("/api/v2/artifacts") ? 1 : 0;
        }
        return n;
    }
    void showAndLoad() {
        view->show();
        ASSERT_TRUE(waitUntil([&] { return listRequests() >= 1 && !view->model().isLoading(); }));
    }
    void publish(const char* type) {
        rig.bus.publish(AppRuntimeEvent{AppRuntimeEvent::ResourceChanged{type, "updated", "x"}});
    }
    Json twoArtifacts() {
        return Json::array({artifactJson("older", "2026-12-01T09:00:00Z"),
                            artifactJson("newer", "2026-12-01T10:00:00.500Z", kSessionId, "markdown")});
    }
    void select(const std::string& id) {
        for (const Artifact& a : view->model().artifacts()) {
            if (a.id() == id) {
                view->model().selection().select(a);
                return;
            }
        }
        FAIL() << "no artifact " << id;
    }
    ArtifactDetailFrame* frame() const {
        return qobject_cast<ArtifactDetailFrame*>(view->overlay()->content());
    }
};

} // namespace

TEST_F(ArtifactsViewTest, ShowsTheGroupedListWithSummaryAndNamesFromTheStore) {
    answer(twoArtifacts());
    showAndLoad();
    EXPECT_EQ(view->currentBody(), view->list());
    EXPECT_TRUE(view->summaryRow()->isVisible());
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("2 artifacts"));
    EXPECT_EQ(view->sizeLabel()->text(), QStringLiteral("2.4 KB"));
    const auto& groups = view->list()->groupModel()->groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].workspaceName, "Home");
    EXPECT_EQ(groups[0].sessionGroups[0].title, "Refactor login");
    EXPECT_EQ(groups[0].sessionGroups[0].artifacts.front().id(), "newer");
    for (const auto& request : rig.facadeRequests()) {
        EXPECT_FALSE(request.hasQuery); // all artifacts, no filter
    }
    EXPECT_EQ(view->container()->title(), QStringLiteral("Artifacts"));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search files\u2026"));
}

TEST_F(ArtifactsViewTest, BodyStatesAndTheirTexts) {
    // Loading while the first answer is on its way.
    rig.gateway.on("GET", "/api/v2/artifacts", FakeReply::json(listOf(Json::array())).after(150ms));
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->model().isLoading(); }));
    EXPECT_EQ(view->currentBody(), view->loadingBody());
    EXPECT_FALSE(view->summaryRow()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !view->model().isLoading(); }));
    // Nothing loaded, no filter.
    EXPECT_EQ(view->currentBody(), view->emptyBody());
    EXPECT_EQ(view->emptyDescriptionLabel()->text(),
              QStringLiteral("Files created by agents during sessions will appear here."));
    EXPECT_EQ(view->chips().size(), 7u);

    // A chip with a search text that matches nothing of its kind.
    answer(twoArtifacts());
    view->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->currentBody() == view->list(); }));
    view->chips()[1]->click(); // "Code"
    view->searchField()->setText(QStringLiteral("NEWER"));
    EXPECT_EQ(view->currentBody(), view->emptyBody());
    EXPECT_EQ(view->emptyDescriptionLabel()->text(),
              QStringLiteral("No artifacts match your current filter."));
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("2 artifacts")); // the summary counts them all
    view->chips()[2]->click();                                            // "Markdown"
    EXPECT_EQ(view->currentBody(), view->list());
    EXPECT_TRUE(view->chips()[2]->isSelected());
    EXPECT_FALSE(view->chips()[0]->isSelected());
}

TEST_F(ArtifactsViewTest, AFailedFirstLoadShowsTheErrorStateAndTheAlert) {
    rig.gateway.on("GET", "/api/v2/artifacts", FakeReply::detail(500, "Artifact index is rebuilding"));
    showAndLoad();
    EXPECT_EQ(view->currentBody(), view->errorBody());
    EXPECT_EQ(view->errorMessageLabel()->text(), QStringLiteral("Artifact index is rebuilding"));
    ASSERT_NE(view->errorAlert()->box(), nullptr);
    EXPECT_EQ(view->errorAlert()->box()->windowTitle(), QStringLiteral("Artifacts Error"));
    EXPECT_EQ(view->errorAlert()->box()->text(), QStringLiteral("Artifact index is rebuilding"));
    view->errorAlert()->box()->accept();
    ASSERT_TRUE(waitUntil([&] { return !view->model().showErrorAlert(); }));

    // "Retry" loads again; this time it works.
    answer(twoArtifacts());
    view->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->currentBody() == view->list(); }));
    EXPECT_FALSE(view->model().loadErrorMessage().has_value());
}

TEST_F(ArtifactsViewTest, AFailedRefreshWithRowsRaisesOnlyTheAlert) {
    answer(twoArtifacts());
    showAndLoad();
    rig.gateway.on("GET", "/api/v2/artifacts", FakeReply::detail(502, "Gateway restarting"));
    view->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->model().showErrorAlert(); }));
    EXPECT_EQ(view->currentBody(), view->list());
    EXPECT_EQ(view->model().artifacts().size(), 2u);
    ASSERT_NE(view->errorAlert()->box(), nullptr);
    EXPECT_EQ(view->errorAlert()->box()->text(), QStringLiteral("Gateway restarting"));
}

TEST_F(ArtifactsViewTest, SilentLoadsFollowArtifactEventsOnlyAndSkipUnchangedAnswers) {
    answer(twoArtifacts());
    showAndLoad();
    QSignalSpy resets(view->list()->groupModel(), &QAbstractItemModel::modelReset);
    std::vector<ArtifactsBodyState> states;
    QObject::connect(&view->model(), &ArtifactsPageModel::stateChanged, view.get(),
                     [&] { states.push_back(view->model().bodyState()); });

    publish("session");
    spin(200ms);
    EXPECT_EQ(listRequests(), 1u);

    publish("artifact");
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 2; }));
    spin(100ms);
    EXPECT_EQ(resets.count(), 0); // the same answer leaves the list alone

    answer(Json::array({artifactJson("fresh", "2026-12-02T00:00:00Z")}));
    publish("artifact");
    ASSERT_TRUE(waitUntil([&] { return resets.count() == 1; }));
    EXPECT_EQ(view->model().artifacts().front().id(), "fresh");
    EXPECT_TRUE(states.empty()); // never the loading state
}

TEST_F(ArtifactsViewTest, ReloadsSilentlyOnTheIntervalWhileShownOnly) {
    answer(twoArtifacts());
    view->model().setRefreshInterval(60ms);
    showAndLoad();
    ASSERT_TRUE(waitUntil([&] { return listRequests() >= 3; }));
    EXPECT_FALSE(view->model().isLoading());
    view->hide();
    // A reload already out when the page went still arrives; none follows.
    ASSERT_TRUE(waitUntil([&] { return rig.sentRequestsArrived(); }));
    const std::size_t afterHide = listRequests();
    spin(250ms);
    EXPECT_EQ(listRequests(), afterHide);
    EXPECT_FALSE(view->model().isRefreshScheduled());
    // Events are not followed while hidden either.
    publish("artifact");
    spin(150ms);
    EXPECT_EQ(listRequests(), afterHide);
}

TEST_F(ArtifactsViewTest, DeleteAndCloseAreBoundToTheirArtifact) {
    answer(twoArtifacts());
    showAndLoad();
    select("older");
    ASSERT_TRUE(view->overlay()->isOpen());
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->titleLabel()->text(), QStringLiteral("older"));
    const ArtifactDetailRequest forOlder = requests.back();

    select("newer");
    ASSERT_EQ(requests.size(), 2u);
    const ArtifactDetailRequest forNewer = requests.back();
    // A late delete of the other one removes it but closes nothing.
    forOlder.onDelete();
    EXPECT_EQ(view->model().artifacts().size(), 1u);
    EXPECT_TRUE(view->overlay()->isOpen());
    forOlder.onClose();
    EXPECT_TRUE(view->overlay()->isOpen());
    EXPECT_EQ(view->model().selection().selected()->id(), "newer");

    forNewer.onDelete();
    EXPECT_TRUE(view->model().artifacts().empty());
    EXPECT_FALSE(view->overlay()->isOpen());
    EXPECT_EQ(view->currentBody(), view->emptyBody());
    EXPECT_EQ(listRequests(), 1u); // no reload after a delete
}

// A detail's delete can answer after the section went away: its late calls
// into the page are dropped instead of reaching a destroyed page.
TEST_F(ArtifactsViewTest, CallsFromADetailAfterThePageWentAreDropped) {
    answer(twoArtifacts());
    showAndLoad();
    select("older");
    ASSERT_EQ(requests.size(), 1u);
    const ArtifactDetailRequest late = requests.back();
    view.reset();
    late.onDelete();
    late.onClose();
    late.setFullscreen(true);
    EXPECT_FALSE(late.isFullscreen());
}

TEST_F(ArtifactsViewTest, TheCloseControlAndTheDimLayerCloseOutsideFullscreenOnly) {
    answer(twoArtifacts());
    showAndLoad();
    select("newer");
    frame()->closeButton()->click();
    EXPECT_FALSE(view->overlay()->isOpen());
    EXPECT_FALSE(view->model().selection().selected().has_value());

    select("newer");
    const QRect card = view->overlay()->card()->geometry();
    EXPECT_LE(card.width(), ArtifactOverlay::kMaxWidth);
    EXPECT_LE(card.height(), ArtifactOverlay::kMaxHeight);
    QTest::mouseClick(view->overlay(), Qt::LeftButton, {}, card.center());
    EXPECT_TRUE(view->overlay()->isOpen()); // a tap on the card is the card's

    frame()->fullscreenButton()->click();
    EXPECT_TRUE(view->model().isFullscreen());
    EXPECT_EQ(view->overlay()->card()->geometry(), view->overlay()->rect());
    QTest::mouseClick(view->overlay(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(view->overlay()->isOpen());
    frame()->closeButton()->click();
    EXPECT_FALSE(view->overlay()->isOpen());

    // The next artifact opens in fullscreen, as the last was left.
    select("older");
    EXPECT_TRUE(view->overlay()->isFullscreen());
    EXPECT_EQ(frame()->fullscreenButton()->toolTip(), QStringLiteral("Exit Fullscreen"));
    frame()->fullscreenButton()->click();
    EXPECT_FALSE(view->model().isFullscreen());
    QTest::mouseClick(view->overlay(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(view->overlay()->isOpen());
}

TEST_F(ArtifactsViewTest, ARowTapOpensTheOverlay) {
    answer(twoArtifacts());
    showAndLoad();
    auto* model = view->list()->groupModel();
    const QModelIndex row = model->index(0, 0, model->index(0, 0, model->index(0, 0)));
    ASSERT_TRUE(row.isValid());
    view->list()->scrollTo(row);
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->visualRect(row).center());
    ASSERT_TRUE(view->overlay()->isOpen());
    EXPECT_EQ(frame()->titleLabel()->text(), QStringLiteral("newer"));
}

TEST_F(ArtifactsViewTest, StoredSessionChangesRegroup) {
    answer(twoArtifacts());
    showAndLoad();
    auto sessions = store.mainContext().fetch<AgentSession>();
    ASSERT_EQ(sessions.size(), 1u);
    sessions[0]->setTitle(std::string("Renamed"));
    store.mainContext().save();
    EXPECT_EQ(view->list()->groupModel()->groups()[0].sessionGroups[0].title, "Renamed");
}

TEST_F(ArtifactsViewTest, TheOverlayGoesAndComesBackWithItsPage) {
    answer(twoArtifacts());
    showAndLoad();
    select("newer");
    ASSERT_TRUE(view->overlay()->isOpen());
    EXPECT_EQ(view->overlay()->parentWidget(), view->window());
    view->hide();
    EXPECT_FALSE(view->overlay()->isVisible());
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->model().isLoading(); }));
    EXPECT_TRUE(view->overlay()->isOpen());
    EXPECT_EQ(frame()->titleLabel()->text(), QStringLiteral("newer"));
}

TEST_F(ArtifactsViewTest, AnUnreadableDateKeepsItsFirstSeenTimeAcrossSilentLoads) {
    Json docs = twoArtifacts();
    docs.push_back(artifactJson("spaced", "2026-12-01 11:00:00Z"));
    answer(docs);
    showAndLoad();
    ASSERT_EQ(view->model().artifacts().front().id(), "spaced");
    const QDateTime firstSeen = view->model().artifacts().front().createdAt();
    QSignalSpy resets(view->list()->groupModel(), &QAbstractItemModel::modelReset);
    spin(20ms);
    publish("artifact");
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 2; }));
    spin(100ms);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(view->model().artifacts().front().createdAt(), firstSeen);
}

// The open card holds the keyboard: it takes the focus, Tab and Shift+Tab go
// round its controls and never reach the dimmed page, Escape closes it (in
// fullscreen too) and gives the focus back, and Return presses the focused
// close control.
TEST_F(ArtifactsViewTest, TheOpenCardHoldsTheKeyboard) {
    answer(twoArtifacts());
    showAndLoad();
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
    QWidget* before = view->list();
    before->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return before->hasFocus(); }));
    ArtifactOverlay* overlay = view->overlay();
    struct Case {
        const char* name;
        bool fullscreen;
        Qt::Key closeKey;
    };
    const Case cases[] = {{"Escape", false, Qt::Key_Escape},
                          {"Escape in fullscreen", true, Qt::Key_Escape},
                          {"Return on the close control", false, Qt::Key_Return}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->model().setFullscreen(c.fullscreen);
        select("newer");
        ASSERT_TRUE(overlay->isOpen());
        const QList<QWidget*> stops = overlay->tabStops();
        ASSERT_EQ(stops.size(), 2) << "the fullscreen switch and the close control";
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == stops.front(); }));
        for (int press = 1; press <= 2 * int(stops.size()); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), stops[press % stops.size()]) << press;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), stops.back());
        if (c.closeKey == Qt::Key_Return) {
            ASSERT_EQ(QApplication::focusWidget(), frame()->closeButton());
        }
        QTest::keyClick(QApplication::focusWidget(), c.closeKey);
        EXPECT_FALSE(overlay->isOpen());
        EXPECT_FALSE(view->model().selection().selected().has_value());
        EXPECT_EQ(QApplication::focusWidget(), before) << "the focus goes back";
    }
    view->model().setFullscreen(false);
}
