// Onboarding: completeOnboarding over real preferences and the start-up's
// role handling, and the pager offscreen (role cards, page 3, "Skip", the
// indicator, the Client prompt, the texts).

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/EventBus.h"
#include "app/AppStartup.h"
#include "app/GatewayGate.h"
#include "app/MainNavigationModel.h"
#include "app/OnboardingModel.h"
#include "app/OnboardingView.h"
#include "app/ShellHooks.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "daemons/DaemonConfig.h"
#include "daemons/LocalGatewayManager.h"
#include "settings/MasterNodeSetupView.h"
#include "widgets/AppearanceController.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/ScreenshotSupport.h"

#include <optional>

using namespace std::chrono_literals;

namespace {

const QString kNodeType = QString::fromLatin1(PrefKey::macOSNodeType);
const QString kEndpoint = QString::fromLatin1(PrefKey::antigravityEndpoint);
const QString kOnboarded = QString::fromLatin1(PrefKey::hasCompletedOnboarding);

// The start-up with every seam counted; the role handling observed as in the
// application.
struct CountingStartup {
    explicit CountingStartup(Preferences& prefs) {
        StartupServices s = StartupServices::noOps();
        s.startConfigServer = [this] { ++configServerStarts; };
        s.startBootstrap = [this] { ++bootstraps; };
        s.startSync = [this] { ++syncStarts; };
        s.stopSync = [this] { ++syncStops; };
        startup = std::make_unique<AppStartup>(prefs, std::move(s));
        startup->run();
        startup->observeRoleChanges();
    }
    int configServerStarts = 0;
    int bootstraps = 0;
    int syncStarts = 0;
    int syncStops = 0;
    std::unique_ptr<AppStartup> startup;
};

} // namespace

// Role (none stored, "client", "master") crossed with the endpoint (none,
// empty, blanks, not an http or https URL with a host, set): only a Client
// without a usable endpoint is asked for it; completing on a Master starts the
// config server and the bootstrap.
TEST(OnboardingCompletion, RoleAndEndpointTable) {
    struct Case {
        std::optional<const char*> role;
        std::optional<const char*> endpoint;
        OnboardingModel::Completion expected;
        bool masterServices;
        bool notConfiguredAfter; // the main view's gate, once onboarding is done
    };
    using C = OnboardingModel::Completion;
    const Case cases[] = {
        {std::nullopt, std::nullopt, C::completed, false, true},
        {std::nullopt, "", C::completed, false, true},
        {std::nullopt, "   ", C::completed, false, true},
        {std::nullopt, "http://10.0.0.5:8001", C::completed, false, false},
        {"client", std::nullopt, C::promptShown, false, true},
        {"client", "", C::promptShown, false, true},
        // A Client finishes only with an address it can pair with.
        {"client", "   ", C::promptShown, false, true},
        {"client", "abc", C::promptShown, false, false},
        {"client", "10.0.0.5:8001", C::promptShown, false, false},
        {"client", "ftp://10.0.0.5:8001", C::promptShown, false, false},
        {"client", "http://10.0.0.5:8001", C::completed, false, false},
        {"client", "https://master.example.ts.net", C::completed, false, false},
        {"master", std::nullopt, C::completed, true, false},
        {"master", "", C::completed, true, false},
        {"master", "   ", C::completed, true, false},
        {"master", "http://127.0.0.1:8001", C::completed, true, false},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string(c.role.value_or("(none)")) + " / \"" + c.endpoint.value_or("(none)") + "\"";
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
        if (c.role) {
            prefs.setText(kNodeType, QString::fromLatin1(*c.role));
        }
        if (c.endpoint) {
            prefs.setText(kEndpoint, QString::fromLatin1(*c.endpoint));
        }
        CountingStartup counted(prefs);
        const int launchStarts = counted.bootstraps;
        OnboardingModel model(prefs, [&] { counted.startup->startMasterServices(); });
        int prompts = 0;
        QObject::connect(&model, &OnboardingModel::showingClientPromptChanged,
                         [&](bool shown) { prompts += shown; });

        EXPECT_EQ(model.completeOnboarding(), c.expected) << label;
        const bool completed = c.expected == C::completed;
        EXPECT_EQ(prefs.boolean(kOnboarded), completed) << label;
        EXPECT_EQ(prefs.contains(kOnboarded), completed) << label;
        EXPECT_EQ(model.showingClientPrompt(), !completed) << label;
        EXPECT_EQ(prompts, completed ? 0 : 1) << label;
        EXPECT_EQ(counted.bootstraps - launchStarts, c.masterServices ? 1 : 0) << label;
        // The role is never written by completing; an unset one stays unstored.
        EXPECT_EQ(prefs.contains(kNodeType), c.role.has_value()) << label;
        // The endpoint as stored, untouched.
        EXPECT_EQ(prefs.text(kEndpoint),
                  c.endpoint ? std::optional<QString>(QString::fromLatin1(*c.endpoint)) : std::nullopt)
            << label;
        if (completed) {
            EXPECT_EQ(!GatewayGate::isGatewayConfigured(prefs), c.notConfiguredAfter) << label;
            MainNavigationModel nav(prefs);
            nav.setSelectedTab(AppTab::sessions);
            EXPECT_EQ(nav.detailRoot() == MainNavigationModel::DetailRoot::notConfigured,
                      c.notConfiguredAfter)
                << label;
        }
    }
}

// The prompt opens again for as long as the endpoint stays empty; a typed
// endpoint (stored as typed) then completes.
TEST(OnboardingCompletion, ClientPromptUntilAnEndpointIsTyped) {
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    prefs.setText(kNodeType, QStringLiteral("client"));
    int masterStarts = 0;
    OnboardingModel model(prefs, [&] { ++masterStarts; });
    int prompts = 0;
    QObject::connect(&model, &OnboardingModel::showingClientPromptChanged,
                     [&](bool shown) { prompts += shown; });
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(model.completeOnboarding(), OnboardingModel::Completion::promptShown);
        EXPECT_EQ(prompts, i);
    }
    // Typed, not stored until committed ("Save" completes, which commits).
    model.editEndpoint(QStringLiteral(" http://master.your-tailnet.ts.net:8001"));
    EXPECT_FALSE(prefs.contains(kEndpoint));
    EXPECT_EQ(model.completeOnboarding(), OnboardingModel::Completion::completed);
    EXPECT_EQ(prefs.text(kEndpoint), QStringLiteral(" http://master.your-tailnet.ts.net:8001"));
    EXPECT_FALSE(model.showingClientPrompt());
    EXPECT_TRUE(prefs.boolean(kOnboarded));
    EXPECT_EQ(masterStarts, 0);
}

// A first run that picks "Master Node": the role change starts the config
// server and the bootstrap at once, completing starts them again (the config
// server and the supervisor's once-per-launch gate make the second a no-op);
// the database sync started at launch is stopped on the switch.
TEST(OnboardingCompletion, MasterPickedDuringOnboardingStartsServicesOnPickAndOnCompletion) {
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    CountingStartup counted(prefs);
    EXPECT_EQ(counted.syncStarts, 1) << "a launch without a role takes the non-Master path";
    EXPECT_EQ(counted.bootstraps, 0);
    OnboardingModel model(prefs, [&] { counted.startup->startMasterServices(); });

    model.chooseRole(QStringLiteral("master"));
    EXPECT_EQ(prefs.text(kNodeType), QStringLiteral("master"));
    EXPECT_EQ(counted.syncStops, 1);
    EXPECT_EQ(counted.configServerStarts, 1);
    EXPECT_EQ(counted.bootstraps, 1);
    EXPECT_EQ(model.page(3).title, QStringLiteral("Master Node Setup"));

    EXPECT_EQ(model.completeOnboarding(), OnboardingModel::Completion::completed);
    EXPECT_EQ(counted.configServerStarts, 2);
    EXPECT_EQ(counted.bootstraps, 2);
}

// "Skip" on page 0 of a machine whose role is already "master" (an earlier
// run): onboarding completes and the Master's services start without page 3.
TEST(OnboardingCompletion, SkipOnTheFirstPageWithAStoredMasterRole) {
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    prefs.setText(kNodeType, QStringLiteral("master"));
    CountingStartup counted(prefs);
    EXPECT_EQ(counted.bootstraps, 1) << "the Master launch";
    OnboardingModel model(prefs, [&] { counted.startup->startMasterServices(); });
    ASSERT_EQ(model.currentPage(), 0);
    ASSERT_TRUE(model.showsSkip());
    EXPECT_EQ(model.completeOnboarding(), OnboardingModel::Completion::completed);
    EXPECT_TRUE(prefs.boolean(kOnboarded));
    EXPECT_EQ(counted.configServerStarts, 2);
    EXPECT_EQ(counted.bootstraps, 2);
}

TEST(OnboardingModel, PagesClampAndSkipStandsOnAllButTheLast) {
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    OnboardingModel model(prefs, nullptr);
    const struct {
        int set;
        int shown;
        bool skip;
    } steps[] = {{-1, 0, true}, {1, 1, true}, {2, 2, true}, {3, 3, false}, {7, 3, false}, {0, 0, true}};
    for (const auto& step : steps) {
        model.setCurrentPage(step.set);
        EXPECT_EQ(model.currentPage(), step.shown) << step.set;
        EXPECT_EQ(model.showsSkip(), step.skip) << step.set;
    }
    EXPECT_TRUE(OnboardingModel::isOpenableLink(OnboardingModel::downloadURL()));
    for (const char* url :
         {"http://tailscale.com/download", "file:///etc/passwd", "javascript:alert(1)", "https://"}) {
        EXPECT_FALSE(OnboardingModel::isOpenableLink(QUrl(QString::fromLatin1(url)))) << url;
    }
}

// ---------------------------------------------------------------------------
// The pager, offscreen.

namespace {

class OnboardingViewTest : public ::testing::Test {
protected:
    void TearDown() override { ShellHooks::shared() = ShellHooks(); }

    std::unique_ptr<OnboardingView> makeView() {
        auto view = std::make_unique<OnboardingView>(prefs);
        view->resize(1100, 760);
        view->show();
        // The page keys are shortcuts of the active window.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }

    static int wideCapsule(OnboardingView& view) {
        const QList<qreal> widths = view.indicator()->capsuleWidths();
        int wide = -1;
        for (int i = 0; i < widths.size(); ++i) {
            if (qFuzzyCompare(widths[i], OnboardingPageIndicator::kWide)) {
                EXPECT_EQ(wide, -1) << "two wide capsules";
                wide = i;
            } else {
                EXPECT_DOUBLE_EQ(widths[i], OnboardingPageIndicator::kNarrow);
            }
        }
        return wide;
    }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("p.ini"))};
};

} // namespace

TEST_F(OnboardingViewTest, PageThreeFollowsTheRoleCardsAtOnce) {
    auto view = makeView();
    view->model().setCurrentPage(2);
    EXPECT_FALSE(view->masterCard()->isSelectedRole());
    EXPECT_FALSE(view->clientCard()->isSelectedRole());
    EXPECT_EQ(view->finalPageTitle(), QStringLiteral("You're All Set!"));
    EXPECT_FALSE(prefs.contains(kNodeType));

    QTest::mouseClick(view->masterCard(), Qt::LeftButton);
    EXPECT_EQ(prefs.text(kNodeType), QStringLiteral("master"));
    EXPECT_TRUE(view->masterCard()->isSelectedRole());
    EXPECT_FALSE(view->clientCard()->isSelectedRole());
    EXPECT_EQ(view->finalPageTitle(), QStringLiteral("Master Node Setup"));
    EXPECT_EQ(view->tabBar()->tabText(3), QStringLiteral("Master Node Setup"));
    // Without the setup page installed, a short note stands in.
    auto* note = qobject_cast<QLabel*>(view->masterSetupContent());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("not available in this version"));

    QTest::mouseClick(view->clientCard(), Qt::LeftButton);
    EXPECT_EQ(prefs.text(kNodeType), QStringLiteral("client"));
    EXPECT_EQ(view->finalPageTitle(), QStringLiteral("You're All Set!"));
    EXPECT_EQ(view->tabBar()->tabText(3), QStringLiteral("You're All Set!"));

    // A role written elsewhere (the settings page) is followed too.
    prefs.setText(kNodeType, QStringLiteral("master"));
    EXPECT_EQ(view->finalPageTitle(), QStringLiteral("Master Node Setup"));
    EXPECT_TRUE(view->masterCard()->isSelectedRole());
}

TEST_F(OnboardingViewTest, MasterPageShowsTheInstalledSetupPageBuiltOnce) {
    int built = 0;
    ShellHooks::shared().masterNodeSetupPage = [&built] {
        ++built;
        auto* page = new QLabel(QStringLiteral("setup page"));
        page->setObjectName(QStringLiteral("probe:masterSetup"));
        return page;
    };
    auto view = makeView();
    EXPECT_EQ(built, 0) << "built only once a Master needs it";
    prefs.setText(kNodeType, QStringLiteral("master"));
    view->model().setCurrentPage(3);
    ASSERT_NE(view->masterSetupContent(), nullptr);
    EXPECT_EQ(view->masterSetupContent()->objectName(), QStringLiteral("probe:masterSetup"));
    EXPECT_TRUE(view->masterSetupContent()->isVisible());
    prefs.setText(kNodeType, QStringLiteral("client"));
    EXPECT_FALSE(view->masterSetupContent()->isVisible());
    prefs.setText(kNodeType, QStringLiteral("master"));
    EXPECT_TRUE(view->masterSetupContent()->isVisible());
    EXPECT_EQ(built, 1);
}

// A setup page taller than the window (rows in a card, a wrapped advice, a
// field): the page scrolls, and no text or field is laid out shorter than it
// needs (which cut the bottoms of letters and the field's placeholder).
TEST_F(OnboardingViewTest, ATallMasterPageScrollsAndCutsNoTextOrField) {
    ShellHooks::shared().masterNodeSetupPage = [] {
        auto* page = new QWidget();
        page->setObjectName(QStringLiteral("probe:masterSetup"));
        auto* column = new QVBoxLayout(page);
        column->setSpacing(16);
        auto* intro = new QLabel(QStringLiteral("Ensure the daemons are installed so clients can connect."));
        intro->setWordWrap(true);
        column->addWidget(intro);
        auto* card = new QWidget();
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(12);
        for (int i = 0; i < 8; ++i) {
            rows->addWidget(new QLabel(QStringLiteral("Antigravity SDK: Missing %1").arg(i)));
        }
        column->addWidget(card);
        auto* advice =
            new QLabel(QStringLiteral("The gateway was not found on this computer. It is looked for "
                                      "here, in this order: /usr/lib/gateway and ~/.gateway. To "
                                      "install it, put the gateway's folder there and try again."));
        advice->setWordWrap(true);
        column->addWidget(advice);
        auto* field = new QLineEdit();
        field->setPlaceholderText(QStringLiteral("e.g. gateway-host.your-tailnet.ts.net"));
        column->addWidget(field);
        column->addStretch(1);
        return page;
    };
    auto view = makeView();
    view->resize(1100, 560);
    prefs.setText(kNodeType, QStringLiteral("master"));
    view->model().setCurrentPage(3);
    QWidget* page = view->masterSetupContent();
    ASSERT_NE(page, nullptr);
    QCoreApplication::processEvents();
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w))) {
            continue;
        }
        const int needed = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
        EXPECT_GE(w->height(), needed)
            << w->metaObject()->className() << " " << w->property("text").toString().toStdString();
    }
    // The page scrolls to its end instead.
    QScrollArea* scroll = nullptr;
    for (QWidget* up = page; up && !scroll; up = up->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(up);
    }
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// The Master's setup page in the main window as it opens (its default size)
// and at its smallest: "Get Started" is wholly in view without scrolling,
// whatever the setup page below the texts needs.
TEST_F(OnboardingViewTest, GetStartedIsInViewOnTheMasterSetupPageWithoutScrolling) {
    const testsupport::ScreenshotDir shots;
    QTemporaryDir home;
    EventBus bus;
    LocalGatewayManager supervisor(DaemonConfig::forHome(home.path()), prefs, bus);
    ShellHooks::shared().masterNodeSetupPage = [&] { return new MasterNodeSetupView(supervisor, prefs); };
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    prefs.setText(kNodeType, QStringLiteral("master"));
    AppearanceController appearance(prefs, false);
    SectionPages pages;
    {
        MainWindow window(prefs, appearance, pages, 0ms);
        window.show();
        ASSERT_TRUE(testsupport::waitUntil([&] { return window.findChild<OnboardingView*>() != nullptr; }));
        OnboardingView* view = window.findChild<OnboardingView*>();
        view->model().setCurrentPage(OnboardingModel::totalPages - 1);
        ASSERT_NE(qobject_cast<MasterNodeSetupView*>(view->masterSetupContent()), nullptr);
        // The engine rows as the installation check leaves them (nothing is
        // installed in the empty home: the install button and advice show).
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !supervisor.state(LocalGatewayManager::Engine::antigravity)
                        .is(GatewayState::Kind::checking);
        }));
        for (const QSize size : {QSize(1200, 800), window.minimumSize()}) {
            SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
            if (size != QSize(1200, 800)) {
                window.resize(size);
            }
            ASSERT_TRUE(testsupport::waitUntil([&] { return window.size() == size; }));
            QCoreApplication::processEvents();
            QAbstractButton* button = view->getStartedButton();
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isVisible());
            const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(window.rect().contains(inWindow));
            // Nothing around it clips it: a scroll area would leave only the
            // part above its fold, or nothing.
            EXPECT_EQ(button->visibleRegion(), QRegion(button->rect()));
            EXPECT_GE(button->height(), button->sizeHint().height());
            EXPECT_TRUE(shots.save(window, QStringLiteral("onboarding-master-setup-%1x%2.png")
                                               .arg(size.width())
                                               .arg(size.height())));
        }
    }
    supervisor.standDown();
    EXPECT_TRUE(testsupport::waitUntil([&] { return supervisor.pendingWork() == 0; }, 30s));
}

TEST_F(OnboardingViewTest, SkipOnPagesZeroToTwoOnlyAndTheWideCapsuleFollowsThePage) {
    auto view = makeView();
    EXPECT_EQ(view->indicator()->count(), 4);
    EXPECT_EQ(wideCapsule(*view), 0);
    // A page change slides the capsules over 300 ms: the step is checked once
    // that animation has ended, however long a loaded machine takes for it.
    auto* slide = view->indicator()->findChild<QVariantAnimation*>();
    ASSERT_NE(slide, nullptr);
    const auto settle = [&] {
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::waitUntil([&] { return slide->state() == QAbstractAnimation::Stopped; }));
    };

    // Every way of changing the page: the keys, the tab bar, the model.
    const struct {
        const char* how;
        std::function<void()> act;
        int page;
    } steps[] = {
        {"Right", [&] { QTest::keyClick(view.get(), Qt::Key_Right); }, 1},
        {"Right", [&] { QTest::keyClick(view.get(), Qt::Key_Right); }, 2},
        {"Right", [&] { QTest::keyClick(view.get(), Qt::Key_Right); }, 3},
        {"Right at the end", [&] { QTest::keyClick(view.get(), Qt::Key_Right); }, 3},
        {"Left", [&] { QTest::keyClick(view.get(), Qt::Key_Left); }, 2},
        {"tab 0",
         [&] { QTest::mouseClick(view->tabBar(), Qt::LeftButton, {}, view->tabBar()->tabRect(0).center()); },
         0},
        {"Left at the start", [&] { QTest::keyClick(view.get(), Qt::Key_Left); }, 0},
        {"tab 3",
         [&] { QTest::mouseClick(view->tabBar(), Qt::LeftButton, {}, view->tabBar()->tabRect(3).center()); },
         3},
        {"model", [&] { view->model().setCurrentPage(1); }, 1},
    };
    for (const auto& step : steps) {
        step.act();
        settle();
        EXPECT_EQ(view->model().currentPage(), step.page) << step.how;
        EXPECT_EQ(view->pages()->currentIndex(), step.page) << step.how;
        EXPECT_EQ(view->tabBar()->currentIndex(), step.page) << step.how;
        EXPECT_EQ(wideCapsule(*view), step.page) << step.how;
        EXPECT_EQ(view->skipButton()->isVisible(), step.page < 3) << step.how;
    }

    // The capsules take no clicks.
    QTest::mouseClick(view->indicator(), Qt::LeftButton, {}, QPoint(2, view->indicator()->height() / 2));
    settle();
    EXPECT_EQ(view->model().currentPage(), 1);
    EXPECT_FALSE(view->indicator()->focusPolicy() & Qt::ClickFocus);
}

TEST_F(OnboardingViewTest, ClientPromptOpensAgainWhileTheEndpointStaysEmptyAndSaveCompletes) {
    prefs.setText(kNodeType, QStringLiteral("client"));
    auto view = makeView();
    QDialog* prompt = view->clientPrompt();
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Gateway URL (Client Mode)"));
    auto* message = prompt->findChild<QLabel*>(QStringLiteral("clientPromptMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Enter the Tailscale Magic DNS and port for the Master node."));
    EXPECT_EQ(view->clientPromptField()->placeholderText(),
              QStringLiteral("http://master.your-tailnet.ts.net:8001"));

    QTest::mouseClick(view->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(prompt->isVisible());
    // "Save" with nothing typed: closes and opens again.
    QTest::mouseClick(view->clientPromptSave(), Qt::LeftButton);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_FALSE(prefs.boolean(kOnboarded));
    // Dismissed, then "Get Started" on page 3: asked again.
    prompt->reject();
    EXPECT_FALSE(prompt->isVisible());
    view->model().setCurrentPage(3);
    QTest::mouseClick(view->getStartedButton(), Qt::LeftButton);
    ASSERT_TRUE(prompt->isVisible());
    EXPECT_FALSE(prefs.boolean(kOnboarded));

    // Typing stores nothing; "Save" stores the text as typed.
    QTest::keyClicks(view->clientPromptField(), QStringLiteral("http://m"));
    EXPECT_FALSE(prefs.contains(kEndpoint));
    QTest::keyClicks(view->clientPromptField(), QStringLiteral("aster:8001 "));
    EXPECT_FALSE(prefs.contains(kEndpoint));
    QSignalSpy finished(view.get(), &OnboardingView::finished);
    QTest::mouseClick(view->clientPromptSave(), Qt::LeftButton);
    EXPECT_EQ(prefs.text(kEndpoint), QStringLiteral("http://master:8001 "));
    EXPECT_TRUE(prefs.boolean(kOnboarded));
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_EQ(finished.count(), 1);
}

// The Client prompt typed character by character with the start-up's role
// handling on, as in the application: nothing is stored or derived while the
// user types; "Save" stores the whole URL and the endpoints follow it. An
// address that is not http or https with a host keeps the prompt open with
// its hint, and onboarding waits for a usable one.
TEST_F(OnboardingViewTest, ClientPromptTypedByHandDerivesFromTheCommittedUrlOnly) {
    CountingStartup counted(prefs);
    auto view = makeView();
    view->model().setCurrentPage(2);
    QTest::mouseClick(view->clientCard(), Qt::LeftButton);
    view->model().setCurrentPage(3);
    QTest::mouseClick(view->getStartedButton(), Qt::LeftButton);
    QDialog* prompt = view->clientPrompt();
    ASSERT_TRUE(prompt->isVisible());
    EXPECT_FALSE(view->clientPromptHint()->isVisible());
    const int syncsBefore = counted.syncStarts;

    const QString url = QStringLiteral("http://master.example.ts.net:8001");
    for (const QChar c : url) {
        QTest::keyClicks(view->clientPromptField(), QString(c));
        ASSERT_FALSE(prefs.contains(kEndpoint)) << view->clientPromptField()->text().toStdString();
        ASSERT_FALSE(prefs.contains(QLatin1String(PrefKey::claudeEndpoint)));
        ASSERT_FALSE(prefs.contains(QLatin1String(PrefKey::configServerEndpoint)));
    }
    EXPECT_EQ(counted.syncStarts, syncsBefore);
    QSignalSpy finished(view.get(), &OnboardingView::finished);
    QTest::mouseClick(view->clientPromptSave(), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(prefs.text(kEndpoint), url);
    EXPECT_EQ(prefs.text(QLatin1String(PrefKey::claudeEndpoint)),
              QStringLiteral("http://master.example.ts.net:18789"));
    EXPECT_EQ(prefs.text(QLatin1String(PrefKey::configServerEndpoint)), QStringLiteral("master.example.ts.net:8080"));
    EXPECT_EQ(counted.syncStarts, syncsBefore + 1) << "the sync restarts at once on the new endpoint";
}

TEST_F(OnboardingViewTest, AnUnusableAddressShowsTheHintAndSaveWaits) {
    prefs.setText(kNodeType, QStringLiteral("client"));
    auto view = makeView();
    view->model().completeOnboarding();
    QDialog* prompt = view->clientPrompt();
    ASSERT_TRUE(prompt->isVisible());
    QLabel* hint = view->clientPromptHint();
    EXPECT_FALSE(hint->isVisible());
    for (const char* text : {"abc", "   ", "master.example.ts.net:8001", "http://", "ftp://host:21"}) {
        view->clientPromptField()->clear();
        QTest::keyClicks(view->clientPromptField(), QString::fromLatin1(text));
        QTest::mouseClick(view->clientPromptSave(), Qt::LeftButton);
        EXPECT_TRUE(prompt->isVisible()) << text;
        EXPECT_TRUE(hint->isVisible()) << text;
        EXPECT_EQ(hint->text(),
                  QStringLiteral("Enter the Master's address, for example http://master.your-tailnet.ts.net:8001"))
            << text;
        EXPECT_EQ(hint->textFormat(), Qt::PlainText);
        EXPECT_FALSE(prefs.contains(kEndpoint)) << text;
        EXPECT_FALSE(prefs.boolean(kOnboarded)) << text;
        EXPECT_EQ(view->clientPromptField()->text(), QString::fromLatin1(text)) << "what was typed stays";
    }
    // A usable address hides the hint as it is typed and completes.
    view->clientPromptField()->clear();
    QTest::keyClicks(view->clientPromptField(), QStringLiteral("https://master.example.ts.net"));
    EXPECT_FALSE(hint->isVisible());
    QTest::mouseClick(view->clientPromptSave(), Qt::LeftButton);
    EXPECT_TRUE(prefs.boolean(kOnboarded));
    EXPECT_EQ(prefs.text(kEndpoint), QStringLiteral("https://master.example.ts.net"));
}

TEST_F(OnboardingViewTest, GetStartedOnAMasterRunsTheShellHookOnce) {
    int started = 0;
    ShellHooks::shared().onboardingFinishedOnMaster = [&started] { ++started; };
    auto view = makeView();
    view->model().setCurrentPage(2);
    QTest::mouseClick(view->masterCard(), Qt::LeftButton);
    view->model().setCurrentPage(3);
    EXPECT_FALSE(view->skipButton()->isVisible());
    QTest::mouseClick(view->getStartedButton(), Qt::LeftButton);
    EXPECT_TRUE(prefs.boolean(kOnboarded));
    EXPECT_EQ(started, 1);
}

// The texts with their platform words replaced, and the rest word for word.
TEST_F(OnboardingViewTest, PageTextsAndCards) {
    auto view = makeView();
    const struct {
        int page;
        const char* icon;
        const char* title;
        const char* subtitle;
    } pages[] = {
        {0, "brain.head.profile", "Welcome to Orvesta",
         "Connect your phone securely to your own locally-hosted AI agents running on your computer."},
        {1, "network", "Secure Mesh Network",
         "We use Tailscale Magic DNS so your devices can communicate securely anywhere in the world."},
        {2, "server.rack", "Node Type",
         "Choose how this computer will operate. You can change this later in Settings."},
        {3, "checkmark.circle.fill", "You're All Set!",
         "Enter your endpoints in Settings and start interacting with your agents via text or voice."},
    };
    for (const auto& p : pages) {
        const OnboardingModel::Page page = view->model().page(p.page);
        EXPECT_EQ(page.icon, QLatin1String(p.icon));
        EXPECT_EQ(page.title, QLatin1String(p.title));
        EXPECT_EQ(page.subtitle, QLatin1String(p.subtitle));
        EXPECT_EQ(page.isFinalPage, p.page == 3);
        EXPECT_EQ(view->tabBar()->tabText(p.page), QLatin1String(p.title));
        QWidget* shown = view->pages()->widget(p.page);
        const QList<QLabel*> labels = shown->findChildren<QLabel*>();
        const auto hasText = [&](const char* text) {
            return std::any_of(labels.begin(), labels.end(),
                               [&](QLabel* l) { return l->text() == QLatin1String(text) && !l->isHidden(); });
        };
        EXPECT_TRUE(hasText(p.title)) << p.title;
        EXPECT_TRUE(hasText(p.subtitle)) << p.title;
    }
    const OnboardingModel::Page master = OnboardingModel::finalPage(true);
    EXPECT_EQ(master.title, QStringLiteral("Master Node Setup"));
    EXPECT_EQ(master.subtitle,
              QStringLiteral("Configure your Master Gateway Daemons and Tailscale DNS before finishing."));
    EXPECT_EQ(view->masterCard()->name(), QStringLiteral("Master Node"));
    EXPECT_EQ(view->masterCard()->description(), QStringLiteral("Runs local AI daemons\non this computer."));
    EXPECT_EQ(view->clientCard()->name(), QStringLiteral("Client Node"));
    EXPECT_EQ(view->clientCard()->description(),
              QStringLiteral("Connects to a remote Master via Tailscale."));
    EXPECT_EQ(view->downloadButton()->text(), QStringLiteral("Download Tailscale"));
    EXPECT_EQ(view->skipButton()->text(), QStringLiteral("Skip"));
    EXPECT_EQ(view->getStartedButton()->text(), QStringLiteral("Get Started"));
}

// Keyboard alone: each page's control takes the focus, Left and Right page
// through even while a button or the titles hold the focus (they would move
// the focus or the tab themselves), and Space acts on the page shown.
TEST_F(OnboardingViewTest, KeyboardOnlyFromTheFirstPageToGetStarted) {
    int started = 0;
    ShellHooks::shared().onboardingFinishedOnMaster = [&started] { ++started; };
    auto view = makeView();
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto press = [&](Qt::Key key) { QTest::keyClick(focused(), key); };
    EXPECT_EQ(focused(), view->tabBar());
    press(Qt::Key_Right);
    EXPECT_EQ(view->model().currentPage(), 1);
    EXPECT_EQ(focused(), view->downloadButton());
    press(Qt::Key_Right);
    EXPECT_EQ(view->model().currentPage(), 2);
    EXPECT_EQ(focused(), view->masterCard());
    press(Qt::Key_Space);
    EXPECT_EQ(prefs.text(kNodeType), QStringLiteral("master"));
    press(Qt::Key_Left);
    press(Qt::Key_Right);
    EXPECT_EQ(focused(), view->masterCard());
    view->clientCard()->click();
    press(Qt::Key_Left);
    press(Qt::Key_Right);
    EXPECT_EQ(focused(), view->clientCard()) << "the chosen card";
    view->masterCard()->click();
    press(Qt::Key_Right);
    EXPECT_EQ(view->model().currentPage(), 3);
    EXPECT_EQ(focused(), view->getStartedButton());
    EXPECT_EQ(view->finalPageTitle(), QStringLiteral("Master Node Setup"));
    press(Qt::Key_Space);
    EXPECT_TRUE(prefs.boolean(kOnboarded));
    EXPECT_EQ(started, 1);
}

// In the Client prompt's field, Left and Right move the cursor.
TEST_F(OnboardingViewTest, ArrowKeysStayWithThePromptField) {
    prefs.setText(kNodeType, QStringLiteral("client"));
    auto view = makeView();
    view->model().setCurrentPage(1);
    view->model().completeOnboarding();
    ASSERT_TRUE(view->clientPrompt()->isVisible());
    QTest::keyClicks(view->clientPromptField(), QStringLiteral("ab"));
    QTest::keyClick(view->clientPromptField(), Qt::Key_Left);
    QTest::keyClicks(view->clientPromptField(), QStringLiteral("X"));
    EXPECT_EQ(view->clientPromptField()->text(), QStringLiteral("aXb"));
    EXPECT_EQ(view->model().currentPage(), 1);
}
