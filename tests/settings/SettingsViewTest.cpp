// The settings page offscreen: the cards in order for each role and live on a
// role change, the pickers bound to their preferences, the links, the
// on-device status, the help sheet and the danger zone.

#include "settings/SettingsView.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "settings/EndpointBookkeeper.h"
#include "settings/EndpointsCard.h"
#include "settings/HelpCenterView.h"
#include "settings/NodeRoleCard.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsWidgets.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/PallexAgent.h"
#include "support/ConfirmationAnswers.h"
#include "support/ListKeyboardCheck.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"
#include "widgets/AppearanceController.h"
#include "widgets/DeferredWidget.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/SegmentButton.h"
#include "widgets/ThemeColors.h"

#include <SQLiteCpp/Database.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QStringList kClientCards = {
    "Node Settings", "Appearance", "Gateway Connection", "MCP Servers", "Local On-Device AI Fallback",
    "Danger Zone"};
const QStringList kMasterCards = {
    "Node Settings",       "Appearance",  "Active Gateway Engines",      "Local Gateway Orchestrator",
    "Tailscale Magic DNS", "MCP Servers", "Local On-Device AI Fallback", "Danger Zone"};

class SettingsViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
    ModelContainer store{dir.filePath(QStringLiteral("store"))};

    std::unique_ptr<SettingsView> makeView(SettingsViewParts parts = {},
                                           std::function<bool()> onDevice = {}) {
        auto view =
            std::make_unique<SettingsView>(prefs, store.mainContext(), std::move(parts), std::move(onDevice));
        view->resize(900, 1400);
        view->show();
        return view;
    }
    void setRole(const char* role) {
        prefs.setText(QLatin1String(PrefKey::macOSNodeType), QString::fromLatin1(role));
    }
    QString stored(const char* key) { return prefs.textOr(QLatin1String(key), QStringLiteral("<absent>")); }
};

TEST_F(SettingsViewTest, CardOrderFollowsTheRoleLive) {
    struct Case {
        const char* role; // null: nothing stored
        QStringList cards;
    };
    const Case cases[] = {{nullptr, kClientCards},
                          {"client", kClientCards},
                          {"unset", kClientCards},
                          {"Master", kClientCards},
                          {"master", kMasterCards}};
    for (const auto& c : cases) {
        QTemporaryDir caseDir;
        Preferences casePrefs(caseDir.filePath(QStringLiteral("p.ini")));
        if (c.role) {
            casePrefs.setText(QLatin1String(PrefKey::macOSNodeType), QString::fromLatin1(c.role));
        }
        SettingsView view(casePrefs, store.mainContext());
        EXPECT_EQ(view.cardTitles(), c.cards) << (c.role ? c.role : "nothing stored");
    }

    auto view = makeView();
    EXPECT_EQ(view->cardTitles(), kClientCards);
    setRole("master");
    EXPECT_EQ(view->cardTitles(), kMasterCards);
    EXPECT_TRUE(view->card(QStringLiteral("Active Gateway Engines"))->isVisible());
    setRole("client");
    EXPECT_EQ(view->cardTitles(), kClientCards);
    EXPECT_EQ(view->engineModePicker(), nullptr);
}

TEST_F(SettingsViewTest, BuildingThePageStoresNothing) {
    setRole("master");
    auto view = makeView();
    // What the file holds once every write so far has reached it.
    ASSERT_TRUE(prefs.flush());
    const QStringList before = QSettings(prefs.filePath(), QSettings::IniFormat).allKeys();
    EXPECT_EQ(before, QStringList{"macOSNodeType"});
    EXPECT_EQ(view->themePicker()->current(), QStringLiteral("System"));
    EXPECT_EQ(view->engineModePicker()->current(), QStringLiteral("Hybrid (Both)"));
    EXPECT_FALSE(prefs.contains(QLatin1String(PrefKey::appTheme)));
    EXPECT_FALSE(prefs.contains(QLatin1String(PrefKey::gatewayMode)));
}

TEST_F(SettingsViewTest, PlacesTakeTheirFactoriesAndTheOrchestratorIsMadeAgain) {
    int orchestratorMade = 0;
    SettingsViewParts parts;
    parts.nodeRoleCard = [] {
        return new SettingsCard(QStringLiteral("Role Card"), {}, QStringLiteral("server.rack"));
    };
    parts.endpointsCard = [] {
        return new SettingsCard(QStringLiteral("Endpoints Card"), {}, QStringLiteral("network"));
    };
    parts.orchestratorContent = [&] {
        ++orchestratorMade;
        return new QLabel(QStringLiteral("orchestrator"));
    };
    setRole("master");
    auto view = makeView(parts);
    EXPECT_EQ(view->cardTitles(),
              (QStringList{"Role Card", "Appearance", "Active Gateway Engines", "Local Gateway Orchestrator",
                           "Endpoints Card", "MCP Servers", "Local On-Device AI Fallback", "Danger Zone"}));
    auto* orchestrator =
        qobject_cast<SettingsCard*>(view->card(QStringLiteral("Local Gateway Orchestrator")));
    ASSERT_NE(orchestrator, nullptr);
    EXPECT_EQ(orchestrator->icon(), QStringLiteral("server.rack"));
    EXPECT_EQ(orchestrator->subtitle(),
              QStringLiteral(
                  "Local daemon process state -- may briefly differ from the provider health shown on "
                  "Dashboard/Model Studio. Configure backend engines to bind to 0.0.0.0 for remote phone "
                  "connections over Tailscale."));
    EXPECT_EQ(qobject_cast<QLabel*>(orchestrator->content())->text(), QStringLiteral("orchestrator"));
    EXPECT_EQ(orchestratorMade, 1);
    setRole("client");
    setRole("master");
    EXPECT_EQ(orchestratorMade, 2);
    // A write of the same role changes nothing.
    setRole("master");
    EXPECT_EQ(orchestratorMade, 2);
}

// Tab walks a Master's page from top to bottom, card after card: the engine
// mode and the orchestrator right after the theme, then the endpoints, the
// links and the danger zone; however the page came to be a Master's.
TEST_F(SettingsViewTest, TabFollowsTheCardsDownThePage) {
    const auto cardWithButton = [](const QString& title) {
        return new SettingsCard(title, {}, QStringLiteral("network"), new QPushButton(title));
    };
    SettingsViewParts parts;
    parts.nodeRoleCard = [&] { return cardWithButton(QStringLiteral("Role Card")); };
    parts.endpointsCard = [&] { return cardWithButton(QStringLiteral("Endpoints Card")); };
    parts.orchestratorContent = [] { return new QPushButton(QStringLiteral("Start Daemons")); };
    parts.mcpSettingsPage = [] { return new QLabel(QStringLiteral("mcp")); };
    parts.skillsSettingsPage = [] { return new QLabel(QStringLiteral("skills")); };
    struct Case {
        const char* name;
        std::vector<const char*> rolesBeforeShown;
        std::vector<const char*> rolesWhileShown;
    };
    const Case cases[] = {
        {"a Master from the start", {"master"}, {}},
        {"a Client made a Master", {"client"}, {"master"}},
        {"a Master made a Client and a Master again", {"master"}, {"client", "master"}},
    };
    const QStringList wanted = {
        "Role Card",   "Appearance", "Active Gateway Engines", "Local Gateway Orchestrator", "Endpoints Card",
        "MCP Servers", "Danger Zone"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* role : c.rolesBeforeShown) {
            setRole(role);
        }
        auto view = makeView(parts);
        for (const char* role : c.rolesWhileShown) {
            setRole(role);
        }
        const QStringList titles = view->cardTitles();
        const auto cardOf = [&](const QWidget* w) -> QString {
            for (const QString& title : titles) {
                if (view->card(title)->isAncestorOf(w)) {
                    return title;
                }
            }
            return {};
        };
        view->activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->isActiveWindow(); }));
        QWidget* first = view->card(QStringLiteral("Role Card"))->findChild<QPushButton*>();
        ASSERT_NE(first, nullptr);
        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::waitUntil([&] { return first->hasFocus(); }));
        QStringList visited = {cardOf(first)};
        for (int presses = 0; presses < 60 && QApplication::focusWidget() != view->deleteButton();
             ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QString card = cardOf(QApplication::focusWidget());
            if (!card.isEmpty() && card != visited.back()) {
                visited.push_back(card);
            }
        }
        EXPECT_EQ(visited, wanted);
    }
    // The page as pictures (CORVENAL_SCREENSHOT_DIR), the engine mode in focus
    // after a Tab from the theme.
    const testsupport::ScreenshotDir shots;
    if (shots.requested()) {
        auto view = makeView(parts);
        view->resize(900, 1000);
        AppearanceController appearance(prefs, false);
        view->activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->isActiveWindow(); }));
        QPushButton* last = view->themePicker()->findChildren<QPushButton*>().last();
        last->setFocus(Qt::TabFocusReason);
        QTest::keyClick(last, Qt::Key_Tab);
        EXPECT_TRUE(view->engineModePicker()->isAncestorOf(QApplication::focusWidget()));
        EXPECT_TRUE(shots.saveInThemes(
            prefs, *view,
            {{"Light", "settings-tab-order-light.png"}, {"Dark", "settings-tab-order-dark.png"}}));
        view.reset();
        testsupport::resetAppearance();
    }
}

TEST_F(SettingsViewTest, EmptyPlacesSayTheyAreNotAvailable) {
    setRole("master");
    auto view = makeView();
    for (const char* title : {"Node Settings", "Local Gateway Orchestrator", "Tailscale Magic DNS"}) {
        QWidget* card = view->card(QString::fromLatin1(title));
        ASSERT_NE(card, nullptr) << title;
        auto* caption = card->findChild<QLabel*>(QStringLiteral("notAvailable"));
        ASSERT_NE(caption, nullptr) << title;
        EXPECT_EQ(caption->text(), QStringLiteral("not available in this version"));
    }
    setRole("client");
    ASSERT_NE(view->card(QStringLiteral("Gateway Connection")), nullptr);
    EXPECT_EQ(view->card(QStringLiteral("Tailscale Magic DNS")), nullptr);
}

TEST_F(SettingsViewTest, ThemePickerStoresItsTextsAndFollowsTheStoredValue) {
    auto view = makeView();
    view->themePicker()->option(QStringLiteral("Light"))->click();
    EXPECT_EQ(stored(PrefKey::appTheme), QStringLiteral("Light"));
    view->themePicker()->option(QStringLiteral("System"))->click();
    EXPECT_EQ(stored(PrefKey::appTheme), QStringLiteral("System"));

    prefs.setText(QLatin1String(PrefKey::appTheme), QStringLiteral("Dark"));
    EXPECT_EQ(view->themePicker()->current(), QStringLiteral("Dark"));
    prefs.setText(QLatin1String(PrefKey::appTheme), QStringLiteral("Sepia"));
    EXPECT_EQ(view->themePicker()->current(), QStringLiteral("System"));
    EXPECT_EQ(stored(PrefKey::appTheme), QStringLiteral("Sepia")) << "showing the default writes nothing";
}

TEST_F(SettingsViewTest, EngineModeStoresRawValuesAndShowsHybridForUnknownText) {
    setRole("master");
    prefs.setText(QLatin1String(PrefKey::gatewayMode), QStringLiteral("Dual Runtime (Both)"));
    auto view = makeView();
    EXPECT_EQ(view->engineModePicker()->current(), QStringLiteral("Hybrid (Both)"));
    EXPECT_EQ(stored(PrefKey::gatewayMode), QStringLiteral("Dual Runtime (Both)"));

    for (const char* mode : {"Claude Agent SDK Only", "Antigravity Only", "Hybrid (Both)"}) {
        view->engineModePicker()->option(QString::fromLatin1(mode))->click();
        EXPECT_EQ(stored(PrefKey::gatewayMode), QString::fromLatin1(mode));
    }
    prefs.setText(QLatin1String(PrefKey::gatewayMode), QStringLiteral("Antigravity Only"));
    EXPECT_EQ(view->engineModePicker()->current(), QStringLiteral("Antigravity Only"));
}

TEST_F(SettingsViewTest, LinksPushTheirPagesOrAreDisabled) {
    int made = 0;
    SettingsViewParts parts;
    parts.mcpSettingsPage = [&] {
        ++made;
        auto* page = new QLabel(QStringLiteral("MCP page"));
        page->setObjectName(QStringLiteral("mcpPage"));
        return page;
    };
    DetailNavigationStack stack;
    auto* view = new SettingsView(prefs, store.mainContext(), parts);
    stack.setRoot(view);
    stack.resize(900, 1400);
    stack.show();

    EXPECT_TRUE(view->mcpLink()->isEnabled());
    view->mcpLink()->click();
    EXPECT_EQ(made, 1);
    ASSERT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.currentPage()->objectName(), QStringLiteral("mcpPage"));

    EXPECT_FALSE(view->skillsLink()->isEnabled());
    EXPECT_EQ(view->skillsLink()->toolTip(), QStringLiteral("not available in this version"));
}

TEST_F(SettingsViewTest, OnDeviceStatusIsUnsupportedUnlessTheCheckSaysOtherwise) {
    auto plain = makeView();
    EXPECT_EQ(plain->onDeviceStatus()->text(), QStringLiteral("Unsupported OS"));
    auto* status = static_cast<ThemedLabel*>(plain->onDeviceStatus());
    EXPECT_EQ(status->color().light(), ThemeColors::error.light());

    auto available = makeView({}, [] { return true; });
    EXPECT_EQ(available->onDeviceStatus()->text(), QStringLiteral("Available"));
    EXPECT_EQ(static_cast<ThemedLabel*>(available->onDeviceStatus())->color().light(),
              ThemeColors::success.light());
}

// Receives the URLs that QDesktopServices would open.
class UrlSpy : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(SettingsViewTest, HelpSheetGuidesStartCollapsedAndToggleOneByOne) {
    auto view = makeView();
    view->helpButton()->click();
    QDialog* sheet = view->helpSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    auto* help = sheet->findChild<HelpCenterView*>();
    ASSERT_NE(help, nullptr);
    const QList<HelpCard*> cards = help->cards();
    QStringList titles;
    for (HelpCard* card : cards) {
        titles.push_back(card->title());
        EXPECT_FALSE(card->isExpanded());
        EXPECT_FALSE(card->body()->isVisible());
        EXPECT_EQ(card->chevronRotation(), 0);
    }
    EXPECT_EQ(titles, (QStringList{"1. Tailscale Setup (Required)", "2. Gateway Orchestrator",
                                   "3. Gateway Engines & Ports", "4. Multimodal Features"}));

    auto expanded = [&] {
        QList<bool> out;
        for (HelpCard* card : cards) {
            out.push_back(card->isExpanded() && card->body()->isVisible());
        }
        return out;
    };
    cards[0]->header()->click();
    EXPECT_EQ(expanded(), (QList<bool>{true, false, false, false}));
    EXPECT_EQ(cards[0]->chevronRotation(), 90);
    cards[2]->header()->click();
    EXPECT_EQ(expanded(), (QList<bool>{true, false, true, false}));
    cards[0]->header()->click();
    EXPECT_EQ(expanded(), (QList<bool>{false, false, true, false}));
    EXPECT_EQ(cards[0]->chevronRotation(), 0);

    // The link leaves the application; the sheet stays.
    UrlSpy spy;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &spy, "open");
    cards[0]->header()->click();
    help->downloadLink()->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(spy.opened.size(), 1);
    EXPECT_EQ(spy.opened.front().scheme(), QStringLiteral("https"));
    EXPECT_EQ(spy.opened.front(), HelpCenterView::downloadUrl());
    EXPECT_TRUE(sheet->isVisible());

    help->doneButton()->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return view->helpSheet() == nullptr; }, 30s));

    // A new sheet starts collapsed again.
    view->helpButton()->click();
    ASSERT_NE(view->helpSheet(), nullptr);
    for (HelpCard* card : view->helpSheet()->findChild<HelpCenterView*>()->cards()) {
        EXPECT_FALSE(card->isExpanded());
    }
    view->helpSheet()->reject();
}

TEST_F(SettingsViewTest, DangerZoneCancelDeletesNothingAndConfirmDeletesEverything) {
    ModelContext& context = store.mainContext();
    auto agent = std::make_shared<PallexAgent>();
    context.insert(agent);
    context.insert(AgentSession::create(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt,
                                        agent, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    context.save();
    agent.reset();

    auto view = makeView();
    // The button shows its "&" (it once underlined the "S" of "Sessions" instead).
    QString label = view->deleteButton()->text();
    EXPECT_FALSE(QString(label).remove(QStringLiteral("&&")).contains(QLatin1Char('&')));
    EXPECT_EQ(label.replace(QStringLiteral("&&"), QStringLiteral("&")),
              QStringLiteral("Delete All Agents & Sessions"));
    view->deleteButton()->click();
    QMessageBox* box = view->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Are you sure you want to delete all agents and sessions?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("This action cannot be undone. All local agent configurations "
                             "and chat histories will be permanently removed."));
    box->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return view->deleteConfirmation() == nullptr; }, 30s));
    EXPECT_EQ(context.fetchCount<PallexAgent>(), 1);
    EXPECT_EQ(context.fetchCount<AgentSession>(), 1);
    EXPECT_FALSE(prefs.contains(QLatin1String(PrefKey::deletedSessionIDs)));

    view->deleteButton()->click();
    ASSERT_NE(view->deleteConfirmation(), nullptr);
    const QWidgetList windowsBefore = QApplication::topLevelWidgets();
    view->deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("deleteEverything"))->click();
    EXPECT_FALSE(view->deleteButton()->isEnabled()); // until the deletion ends
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->isDeleting(); }));
    EXPECT_TRUE(view->deleteButton()->isEnabled());
    EXPECT_EQ(context.fetchCount<PallexAgent>(), 0);
    EXPECT_EQ(context.fetchCount<AgentSession>(), 0);
    EXPECT_EQ(prefs.textList(QLatin1String(PrefKey::deletedSessionIDs)).size(), 1);
    // Success shows nothing: no alert, no notice.
    EXPECT_EQ(view->errorAlert(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_TRUE(windowsBefore.contains(window) || !window->isVisible())
            << window->metaObject()->className() << " " << window->objectName().toStdString();
    }
    for (QMessageBox* box : view->findChildren<QMessageBox*>()) {
        EXPECT_FALSE(box->isVisible()) << box->objectName().toStdString();
    }
}

// "Danger Zone" goes ahead only on "Delete Everything"; every key cancels.
TEST_F(SettingsViewTest, DangerZoneGoesAheadOnlyOnItsConfirmButton) {
    ModelContext& context = store.mainContext();
    auto view = makeView();
    for (const auto& answer : testsupport::confirmationAnswerCases()) {
        SCOPED_TRACE(answer.name);
        if (context.fetchCount<PallexAgent>() == 0) {
            context.insert(std::make_shared<PallexAgent>());
            context.save();
        }
        view->deleteButton()->click();
        ASSERT_NE(view->deleteConfirmation(), nullptr);
        EXPECT_TRUE(testsupport::giveConfirmationAnswer(view->deleteConfirmation(), answer.answer));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !view->isDeleting(); }));
        EXPECT_EQ(context.fetchCount<PallexAgent>(), answer.confirms ? 0 : 1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->deleteConfirmation() == nullptr; }, 30s));
    }
}

TEST_F(SettingsViewTest, AFailedDeletionIsAlerted) {
    ModelContext& context = store.mainContext();
    context.insert(std::make_shared<PallexAgent>());
    context.save();
    {
        SQLite::Database db(store.filePath(StoreConfiguration::synced).toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        db.exec(
            "CREATE TRIGGER refuse BEFORE DELETE ON \"PallexAgent\" BEGIN SELECT RAISE(ABORT, 'refused by "
            "test'); END;");
    }
    auto view = makeView();
    view->deleteButton()->click();
    view->deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("deleteEverything"))->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->errorAlert() != nullptr; }, 30s));
    EXPECT_EQ(view->errorAlert()->windowTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(view->errorAlert()->text().contains(QStringLiteral("refused by test")));
    EXPECT_EQ(context.fetchCount<PallexAgent>(), 1);
    view->errorAlert()->close();
}

} // namespace

#include "SettingsViewTest.moc"

// Every segment of the pickers shows when it has the keyboard focus, the
// chosen one included.
TEST_F(SettingsViewTest, PickerSegmentsShowTheKeyboardFocus) {
    setRole("master");
    auto view = makeView();
    for (SegmentedPicker* picker : {view->themePicker(), view->engineModePicker()}) {
        ASSERT_NE(picker, nullptr);
        for (QPushButton* segment : picker->findChildren<QPushButton*>()) {
            SCOPED_TRACE(segment->text().toStdString());
            EXPECT_TRUE(testsupport::showsItsFocus(segment));
        }
    }
}

// The focus frame of a segment is clear down its edges in both appearances:
// on the chosen segment (filled with the accent) in the colour that reads on
// the accent, on the others in the accent. A band inside the left edge, clear
// of the corners and the text, holds the frame's side and nothing else that
// the focus changes. With CORVENAL_SCREENSHOT_DIR each picker is kept as a
// picture with its chosen segment in focus.
TEST_F(SettingsViewTest, TheChosenSegmentShowsAClearFocusFrameInBothAppearances) {
    const testsupport::ScreenshotDir shots;
    setRole("master");
    AppearanceController appearance(prefs, false);
    auto view = makeView();
    for (const char* theme : {"Light", "Dark"}) {
        SCOPED_TRACE(theme);
        prefs.setText(QLatin1String(PrefKey::appTheme), QString::fromLatin1(theme));
        appearance.apply();
        QCoreApplication::processEvents();
        ASSERT_EQ(view->themePicker()->current(), QString::fromLatin1(theme));
        for (SegmentedPicker* picker : {view->themePicker(), view->engineModePicker()}) {
            const QString name = picker->objectName();
            QPushButton* chosen = picker->option(picker->current());
            ASSERT_NE(chosen, nullptr) << name.toStdString();
            for (QPushButton* segment : picker->findChildren<QPushButton*>()) {
                SCOPED_TRACE(segment->text().toStdString());
                ASSERT_NE(qobject_cast<SegmentButton*>(segment), nullptr);
                const bool isChosen = segment == chosen;
                const QColor frame = isChosen ? ThemeColors::onAccent() : ThemeColors::accent.current();
                const QRect band(2, 6, 3, segment->height() - 12);
                EXPECT_GE(testsupport::focusMarkPixelsOf(segment, frame, band), band.height())
                    << name.toStdString();
                if (isChosen) {
                    EXPECT_TRUE(shots.save(*picker, QStringLiteral("settings-%1-focus-%2.png")
                                                        .arg(name, QString::fromLatin1(theme).toLower())));
                }
            }
        }
    }
    view.reset();
    testsupport::resetAppearance();
}

// Every stop of Tab and of Shift+Tab round the page shows the keyboard
// focus: the page's scroll area, which showed none, is not a stop (Shift+Tab
// from the first card went to it before "?"). The keys that scroll the page
// still do from a control of it.
TEST_F(SettingsViewTest, EveryTabStopShowsTheFocus) {
    const auto named = [](QWidget* w) {
        QString text = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
        }
        return text.toStdString();
    };
    // The node role cards as the window makes them, over a bookkeeper that
    // detects nothing, and the pages behind the links.
    EndpointBookkeeper::Services services;
    services.detectDaemonPorts = []() -> QCoro::Task<EndpointBookkeeper::PortMap> { co_return {}; };
    services.detectTailscaleDNSName = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    EndpointBookkeeper bookkeeper(prefs, std::move(services));
    SettingsViewParts parts;
    parts.nodeRoleCard = [&]() -> QWidget* { return new NodeRoleCard(prefs, bookkeeper); };
    parts.endpointsCard = [&]() -> QWidget* { return new EndpointsCard(prefs, bookkeeper, nullptr); };
    parts.orchestratorContent = [] { return new QPushButton(QStringLiteral("Start Daemons")); };
    parts.mcpSettingsPage = [] { return new QLabel(QStringLiteral("mcp")); };
    parts.skillsSettingsPage = [] { return new QLabel(QStringLiteral("skills")); };
    for (const char* role : {"client", "master"}) {
        SCOPED_TRACE(role);
        setRole(role);
        auto view = makeView(parts);
        view->resize(900, 700);
        view->activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->isActiveWindow(); }));
        QWidget* help = view->helpButton();
        for (const bool backwards : {false, true}) {
            SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
            help->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(testsupport::waitUntil([&] { return help->hasFocus(); }));
            std::vector<QWidget*> stops = {help};
            for (int presses = 0; presses < 200; ++presses) {
                QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                                backwards ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget* now = QApplication::focusWidget();
                ASSERT_NE(now, nullptr);
                if (now == help) {
                    break;
                }
                stops.push_back(now);
            }
            ASSERT_EQ(QApplication::focusWidget(), help) << "the chain never came round";
            for (QWidget* wanted : {view->findChild<QWidget*>(QStringLiteral("nodeType_master")),
                                    static_cast<QWidget*>(view->deleteButton())}) {
                ASSERT_NE(wanted, nullptr);
                EXPECT_NE(std::find(stops.begin(), stops.end(), wanted), stops.end()) << named(wanted);
            }
            for (QWidget* stop : stops) {
                EXPECT_TRUE(testsupport::showsItsFocus(stop)) << named(stop);
            }
        }
        // From the first control of the page, down the page by the keyboard.
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        ASSERT_NE(scroll, nullptr);
        QCoreApplication::processEvents();
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page fits: nothing to scroll";
        help->setFocus(Qt::TabFocusReason);
        QTest::keyClick(help, Qt::Key_Tab);
        QWidget* first = QApplication::focusWidget();
        ASSERT_TRUE(scroll->widget()->isAncestorOf(first)) << named(first);
        scroll->verticalScrollBar()->setValue(0);
        QTest::keyClick(first, Qt::Key_PageDown);
        EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << named(first);
    }
}

// "Delete Everything" leaves the page where it was: scrolled to the Danger
// Zone, with the focus back on its button once the deletion is done.
// The control that the keyboard focuses is scrolled into view, also when the
// focus comes from beside the page: Shift+Tab from the window's sidebar lands
// on "Delete All Agents & Sessions" at the bottom, with the page at its top,
// also when a card (the endpoints card, as the window builds it) was built
// on a later turn, after the page was shown.
TEST_F(SettingsViewTest, ShiftTabFromTheSidebarScrollsTheFocusedButtonIntoView) {
    for (const char* role : {"client", "master"}) {
        SCOPED_TRACE(role);
        setRole(role);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* sidebar = new QListWidget();
        sidebar->addItems({QStringLiteral("Sessions"), QStringLiteral("Settings")});
        row->addWidget(sidebar);
        SettingsViewParts parts;
        parts.endpointsCard = [] {
            return new DeferredWidget([] {
                auto* again = new QToolButton();
                again->setObjectName(QStringLiteral("reprobeButton"));
                return new SettingsCard(QStringLiteral("Gateway Connection"), {}, QStringLiteral("network"), again);
            });
        };
        auto* view = new SettingsView(prefs, store.mainContext(), parts);
        row->addWidget(view, 1);
        window.resize(1100, 600);
        window.show();
        auto* deferred = view->findChild<DeferredWidget*>();
        ASSERT_NE(deferred, nullptr);
        ASSERT_FALSE(deferred->isBuilt()) << "the card was built before the page was shown";
        window.activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow() && deferred->isBuilt(); }));
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        ASSERT_NE(scroll, nullptr);
        QCoreApplication::processEvents();
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page fits: nothing to scroll";
        scroll->verticalScrollBar()->setValue(0);
        sidebar->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(testsupport::waitUntil([&] { return sidebar->hasFocus(); }));

        QTest::keyClick(sidebar, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, view->deleteButton())
            << (focused ? focused->metaObject()->className() : "nothing");
        const QRect shown(focused->mapTo(scroll->viewport(), QPoint(0, 0)), focused->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
            << "the button at y " << shown.y() << " in a view " << scroll->viewport()->height() << " high";
    }
}

TEST_F(SettingsViewTest, DeletingEverythingLeavesThePageWhereItWas) {
    setRole("master");
    store.mainContext().insert(std::make_shared<PallexAgent>());
    store.mainContext().save();
    auto view = makeView();
    view->resize(900, 500);
    auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    QCoreApplication::processEvents();
    scroll->ensureWidgetVisible(view->deleteButton());
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    view->activateWindow();
    view->deleteButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->deleteButton()->hasFocus(); }));
    view->deleteButton()->click();
    ASSERT_NE(view->deleteConfirmation(), nullptr);
    view->deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("deleteEverything"))->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->isDeleting(); }));
    EXPECT_EQ(store.mainContext().fetchCount<PallexAgent>(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->deleteConfirmation() == nullptr; }, 30s));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return view->window()->focusWidget() == view->deleteButton(); }));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

// The page's controls that paint themselves or wear a style sheet (the help
// button, flat as an icon; the rows that lead to the MCP servers and the
// skills; the danger zone's red button) show the focus frame when the
// keyboard reaches them.
TEST_F(SettingsViewTest, ItsSelfPaintedButtonsShowAFocusFrame) {
    auto view = makeView();
    view->resize(900, 600);
    view->show();
    EXPECT_TRUE(testsupport::showsAFocusFrame(view->helpButton())) << "the help button";
    const QList<NavigationRow*> rows = view->findChildren<NavigationRow*>();
    ASSERT_FALSE(rows.isEmpty());
    for (NavigationRow* row : rows) {
        // Without the pages' services here the rows are disabled; the app enables them.
        row->setEnabled(true);
        EXPECT_TRUE(testsupport::showsAFocusFrame(row)) << row->text().toStdString();
    }
    auto* danger = view->findChild<DangerButton*>();
    ASSERT_NE(danger, nullptr);
    EXPECT_TRUE(testsupport::showsAFocusFrame(danger)) << danger->text().toStdString();
}
