#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "app/GatewayGate.h"
#include "app/GatewayNotConfiguredView.h"
#include "app/MainAppView.h"
#include "app/OnboardingView.h"
#include "app/SectionPages.h"
#include "widgets/AppPageContainer.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/TabNavigation.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kNodeType = QString::fromLatin1(PrefKey::macOSNodeType);
const QString kEndpoint = QString::fromLatin1(PrefKey::antigravityEndpoint);
const QString kOnboarded = QString::fromLatin1(PrefKey::hasCompletedOnboarding);

class MainNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs.setBoolean(kOnboarded, true);
        prefs.setText(kNodeType, QStringLiteral("master"));
        for (AppTab tab : {AppTab::agents, AppTab::sessions}) {
            pages.registerPage(tab, [this, tab] {
                ++built[tab];
                auto* page = new QLabel(AppTabs::title(tab));
                page->setObjectName(QStringLiteral("probe:") + AppTabs::title(tab));
                return page;
            });
        }
    }

    std::unique_ptr<MainAppView> makeView() {
        auto view = std::make_unique<MainAppView>(prefs, pages);
        view->resize(1000, 700);
        view->show();
        return view;
    }

    static QWidget* root(MainAppView& view) { return view.detail()->root(); }

    static void clickRow(MainAppView& view, int row, Qt::KeyboardModifiers modifiers = {}) {
        QListWidget* list = view.sidebar();
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    static std::optional<AppTab> sidebarSelection(MainAppView& view) {
        const QList<QListWidgetItem*> items = view.sidebar()->selectedItems();
        if (items.isEmpty()) {
            return std::nullopt;
        }
        return AppTabs::fromRawValue(items.first()->text());
    }

    static bool isGated(MainAppView& view) {
        return root(view)->objectName() == QStringLiteral("gatewayNotConfigured");
    }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
    SectionPages pages;
    std::map<AppTab, int> built;
};

} // namespace

TEST(AppTab, FifteenSectionsInSidebarOrderWithExactTitles) {
    const QStringList expected = {"Dashboard",     "Agents",       "Sessions",    "Workspaces",  "Knowledge",
                                  "Memory",        "MCP Hub",      "Skills",      "Workflows",   "Artifacts",
                                  "Prompt Studio", "Model Studio", "Eval Studio", "Diagnostics", "Settings"};
    QStringList titles;
    for (AppTab tab : AppTabs::allCases()) {
        titles << AppTabs::title(tab);
        EXPECT_EQ(AppTabs::fromRawValue(AppTabs::title(tab)), tab);
    }
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(AppTabs::fromRawValue(QStringLiteral("MCP Hub")), AppTab::mcpHub);
    EXPECT_EQ(AppTabs::fromRawValue(QStringLiteral("dashboard")), std::nullopt);
    EXPECT_EQ(AppTabs::fromRawValue(QStringLiteral("Skills ")), std::nullopt);
    EXPECT_EQ(AppTabs::icon(AppTab::providers), QStringLiteral("network.badge.shield.half.filled"));
}

TEST_F(MainNavigationTest, SidebarListsTheSectionsAndClickingSelects) {
    auto view = makeView();
    QListWidget* list = view->sidebar();
    ASSERT_EQ(list->count(), 15);
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->text(), AppTabs::title(AppTabs::allCases()[i]));
        EXPECT_FALSE(list->item(i)->icon().isNull());
    }
    EXPECT_EQ(view->model().selectedTab(), AppTab::dashboard);
    EXPECT_EQ(sidebarSelection(*view), AppTab::dashboard);
    EXPECT_GE(list->parentWidget()->width(), MainAppView::kSidebarMinWidth);
    EXPECT_LE(list->parentWidget()->width(), MainAppView::kSidebarMaxWidth);

    clickRow(*view, static_cast<int>(AppTab::agents));
    EXPECT_EQ(view->model().selectedTab(), AppTab::agents);
    EXPECT_EQ(root(*view)->objectName(), QStringLiteral("probe:Agents"));

    // A section without its page yet says so.
    clickRow(*view, static_cast<int>(AppTab::workflows));
    auto* unavailable = root(*view)->findChild<EmptyStateView*>(QStringLiteral("sectionUnavailable"));
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->descriptionLabel()->text(), SectionPages::unavailableDescription());
    EXPECT_EQ(unavailable->titleLabel()->text(), QStringLiteral("Workflows"));
}

TEST_F(MainNavigationTest, GateFollowsRoleAndEndpoint) {
    struct Case {
        std::optional<QString> role;
        std::optional<QString> endpoint;
        bool configured;
    };
    const QString nbsp = QString(QChar(0x00A0)) + QChar(0x2003) + QChar(0x3000);
    const Case cases[] = {
        {QStringLiteral("master"), std::nullopt, true},
        {QStringLiteral("master"), QStringLiteral(""), true},
        {QStringLiteral("master"), QStringLiteral("http://m.your-tailnet.ts.net:8001"), true},
        {QStringLiteral("client"), std::nullopt, false},
        {QStringLiteral("client"), QStringLiteral(""), false},
        {QStringLiteral("client"), QStringLiteral("    "), false},
        {QStringLiteral("client"), QStringLiteral("\t\t"), false},
        {QStringLiteral("client"), QStringLiteral(" \t "), false},
        {QStringLiteral("client"), nbsp, false},
        {QStringLiteral("client"), QStringLiteral("\n"), true},
        {QStringLiteral("client"), QStringLiteral(" \r\n\t"), true},
        {QStringLiteral("client"), QStringLiteral("http://master.your-tailnet.ts.net:8001"), false},
        {QStringLiteral("client"), QStringLiteral("https://box.your-tailnet.ts.net"), false},
        {QStringLiteral("client"), QStringLiteral("your-tailnet.ts.net:9000/api"), false},
        {QStringLiteral("client"), QStringLiteral("http://YOUR-TAILNET.TS.NET:8001"), true},
        {QStringLiteral("client"), QStringLiteral("\thttp://100.64.0.7:8001 "), true},
        {std::nullopt, QStringLiteral(""), false},
        {QStringLiteral("unset"), QStringLiteral("http://10.0.0.2:8001"), true},
        {QStringLiteral("Master"), QStringLiteral(""), false},
    };
    auto view = makeView();
    clickRow(*view, static_cast<int>(AppTab::agents));
    for (const Case& c : cases) {
        const std::string label = c.role.value_or(QStringLiteral("<none>")).toStdString() + " / [" +
                                  c.endpoint.value_or(QStringLiteral("<none>")).toStdString() + "]";
        c.role ? prefs.setText(kNodeType, *c.role) : prefs.remove(kNodeType);
        c.endpoint ? prefs.setText(kEndpoint, *c.endpoint) : prefs.remove(kEndpoint);
        EXPECT_EQ(GatewayGate::isGatewayConfigured(prefs), c.configured) << label;
        // The open section follows at once, without any user action.
        EXPECT_EQ(isGated(*view), !c.configured) << label;
        EXPECT_EQ(view->model().selectedTab(), AppTab::agents) << label;
    }
}

TEST_F(MainNavigationTest, SettingsIsNeverGatedAndGoToSettingsOpensIt) {
    prefs.setText(kNodeType, QStringLiteral("client"));
    prefs.setText(kEndpoint, QStringLiteral(" "));
    auto view = makeView();
    EXPECT_TRUE(isGated(*view));
    // The sidebar stays usable while gated.
    clickRow(*view, static_cast<int>(AppTab::sessions));
    EXPECT_TRUE(isGated(*view));
    EXPECT_EQ(built[AppTab::sessions], 0);

    auto* gate = qobject_cast<GatewayNotConfiguredView*>(root(*view));
    ASSERT_NE(gate, nullptr);
    QTest::mouseClick(gate->goToSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(view->model().selectedTab(), AppTab::settings);
    EXPECT_EQ(sidebarSelection(*view), AppTab::settings);
    EXPECT_FALSE(isGated(*view));
    EXPECT_EQ(qobject_cast<AppPageContainer*>(root(*view))->title(), QStringLiteral("Settings"));
}

TEST_F(MainNavigationTest, ChangingSectionResetsTheDetailColumn) {
    auto view = makeView();
    clickRow(*view, static_cast<int>(AppTab::agents));
    QPointer<QWidget> firstRoot = root(*view);
    const QUuid firstId = view->model().tabSelectionId();
    ASSERT_TRUE(DetailNavigationStack::pushFrom(firstRoot, new QLabel(QStringLiteral("agent detail"))));
    ASSERT_TRUE(
        DetailNavigationStack::pushFrom(view->detail()->currentPage(), new QLabel(QStringLiteral("deeper"))));
    EXPECT_EQ(view->detail()->depth(), 2);

    // Selecting the section already selected changes nothing.
    clickRow(*view, static_cast<int>(AppTab::agents));
    EXPECT_EQ(view->detail()->depth(), 2);
    EXPECT_EQ(view->model().tabSelectionId(), firstId);
    EXPECT_EQ(built[AppTab::agents], 1);

    QSignalSpy resets(&view->model(), &MainNavigationModel::detailReset);
    clickRow(*view, static_cast<int>(AppTab::sessions));
    clickRow(*view, static_cast<int>(AppTab::agents));
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(view->detail()->depth(), 0);
    EXPECT_EQ(built[AppTab::agents], 2);
    EXPECT_NE(view->model().tabSelectionId(), firstId);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstRoot.isNull());
    EXPECT_EQ(root(*view)->objectName(), QStringLiteral("probe:Agents"));
}

TEST_F(MainNavigationTest, NavigateTabWorksFromAnyPageInsideAndNowhereElse) {
    auto view = makeView();
    ASSERT_TRUE(DetailNavigationStack::pushFrom(root(*view), new QLabel(QStringLiteral("pushed"))));
    QWidget* deepPage = view->detail()->currentPage();

    EXPECT_TRUE(TabNavigation::navigateTab(deepPage, AppTab::agents));
    EXPECT_EQ(view->model().selectedTab(), AppTab::agents);
    EXPECT_EQ(sidebarSelection(*view), AppTab::agents);
    EXPECT_EQ(view->detail()->depth(), 0);
    EXPECT_EQ(root(*view)->objectName(), QStringLiteral("probe:Agents"));

    QWidget outsider;
    QLabel child(&outsider);
    EXPECT_FALSE(TabNavigation::navigateTab(&child, AppTab::settings));
    EXPECT_EQ(view->model().selectedTab(), AppTab::agents);
}

TEST_F(MainNavigationTest, ClearingTheSelectionShowsSelectAnOption) {
    auto view = makeView();
    clickRow(*view, static_cast<int>(AppTab::dashboard), Qt::ControlModifier);
    EXPECT_EQ(view->model().selectedTab(), std::nullopt);
    auto* prompt = root(*view)->findChild<EmptyStateView*>(QStringLiteral("selectAnOption"));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->titleLabel()->text(), QStringLiteral("Select an option"));
    EXPECT_EQ(prompt->descriptionLabel()->text(), QStringLiteral("Choose a section from the menu to begin."));
    EXPECT_EQ(prompt->icon(), QStringLiteral("sidebar.left"));
}

TEST_F(MainNavigationTest, OnboardingUntilFinishedThenTheSectionNavigateTabChose) {
    prefs.remove(kOnboarded);
    prefs.remove(kNodeType);
    auto view = std::make_unique<MainAppView>(prefs, pages);
    QSignalSpy appeared(view.get(), &MainAppView::cameIntoView);
    view->resize(1000, 700);
    view->show();
    EXPECT_EQ(appeared.count(), 1);
    ASSERT_TRUE(view->isShowingOnboarding());
    auto* onboarding = view->findChild<OnboardingView*>();
    ASSERT_NE(onboarding, nullptr);

    // navigateTab also works while onboarding shows.
    EXPECT_TRUE(TabNavigation::navigateTab(onboarding, AppTab::sessions));

    onboarding->model().setCurrentPage(2);
    QTest::mouseClick(onboarding->clientCard(), Qt::LeftButton);
    // The role is written on the pick, before finishing.
    EXPECT_EQ(prefs.text(kNodeType), QStringLiteral("client"));
    QTest::mouseClick(onboarding->skipButton(), Qt::LeftButton);
    // A Client without an endpoint is asked for it first.
    ASSERT_TRUE(onboarding->clientPrompt()->isVisible());
    EXPECT_FALSE(prefs.boolean(kOnboarded));
    QTest::keyClicks(onboarding->clientPromptField(), QStringLiteral("http://10.1.2.3:8001"));
    QTest::mouseClick(onboarding->clientPromptSave(), Qt::LeftButton);

    EXPECT_TRUE(prefs.boolean(kOnboarded));
    EXPECT_EQ(prefs.text(kEndpoint), QStringLiteral("http://10.1.2.3:8001"));
    EXPECT_FALSE(view->isShowingOnboarding());
    // The sections come into view with the address committed: the start-up's
    // fetches run again now, as at the next launch.
    EXPECT_EQ(appeared.count(), 2);
    EXPECT_EQ(sidebarSelection(*view), AppTab::sessions);
    EXPECT_EQ(root(*view)->objectName(), QStringLiteral("probe:Sessions"));
}

TEST_F(MainNavigationTest, TabBarStateIsOneSharedInstanceTheMainViewHolds) {
    TabBarState& shared = TabBarState::shared();
    EXPECT_EQ(&shared, &TabBarState::shared());
    EXPECT_FALSE(TabBarState().isHidden()); // false at creation

    auto first = makeView();
    auto second = makeView();
    EXPECT_EQ(&first->tabBarState(), &shared);
    EXPECT_EQ(&second->tabBarState(), &shared);

    // Published: observers hear a change once, and nothing for a write of the same value.
    QSignalSpy changes(&shared, &TabBarState::isHiddenChanged);
    const bool before = shared.isHidden();
    shared.setHidden(!before);
    shared.setHidden(!before);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(shared.property("isHidden").toBool(), !before);
    shared.setHidden(before);

    // The instance outlives every view that held it.
    first.reset();
    second.reset();
    EXPECT_EQ(TabBarState::shared().isHidden(), before);
}
