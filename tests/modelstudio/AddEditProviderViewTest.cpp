// The provider form's dialog offscreen: what a new, an edited and a managed
// provider show, that every way of closing runs the cancel routine, that the
// page opens it through its default factory, and its screenshots.

#include "modelstudio/AddEditProviderView.h"
#include "modelstudio/ModelStudioView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"

using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
struct ProviderViewTest : ::testing::Test {
    RuntimeFacadeRig rig;
    int completed = 0;
    int cancelled = 0;
    // Declared last so it is destroyed first: its callbacks write to the counters above and its
    // services point into rig, so both must still exist while the view goes away.
    std::unique_ptr<AddEditProviderView> view;

    // Shows a form for the given provider, or an empty one for a new provider. A second call
    // builds the new view first and then destroys the old one, so widget pointers taken earlier
    // dangle. The counters are not reset, which means that they add up over several calls within
    // one test.
    void open(std::optional<ProviderDTO> existing = std::nullopt) {
        ProviderFormModel::Services s;
        s.repository = &rig.controller->providerRepo();
        s.preferences = &rig.prefs;
        view = std::make_unique<AddEditProviderView>(
            std::move(existing), s, [this] { ++completed; }, [this] { ++cancelled; });
        view->show();
    }
};

// Builds a saved provider with a fixed id and name. With managed false the flag keeps its default
// instead of being written as false.
ProviderDTO provider(const std::string& kind, bool managed) {
    ProviderDTO p;
    p.id = "p-1";
    p.name = "Team OpenAI";
    p.kind = kind;
    p.baseUrl = "https://gateway.example.test/v1";
    p.isEnabled = true;
    if (managed) {
        p.isSystemManaged = true;
    }
    return p;
}
} // namespace

TEST_F(ProviderViewTest, NewFormOnOpenAI) {
    open();
    EXPECT_EQ(view->size(), QSize(450, 600));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Add Provider"));
    EXPECT_EQ(view->kindPicker()->currentText(), QStringLiteral("OpenAI"));
    EXPECT_TRUE(view->kindPicker()->isEnabled());
    EXPECT_EQ(view->nameField()->placeholderText(), QStringLiteral("e.g. OpenAI"));
    EXPECT_EQ(view->baseUrlField()->text(), QStringLiteral("https://api.openai.com/v1"));
    EXPECT_TRUE(view->enabledSwitch()->isChecked());
    EXPECT_FALSE(view->banner()->isVisible());
    EXPECT_TRUE(view->keyField()->isVisible());
    EXPECT_EQ(view->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view->keyLabel()->text(), QStringLiteral("API Key"));
    // Save is off at this point because no name has been entered, although the kind and base URL
    // are already filled in.
    EXPECT_FALSE(view->saveButton()->isEnabled());
    QTest::keyClick(view->nameField(), Qt::Key_Space); // one blank is a name
    EXPECT_TRUE(view->saveButton()->isEnabled());
    view->nameField()->clear();
    // QLineEdit::clear() emits textChanged but not textEdited, which is reserved for user input.
    // The signal is sent by hand so that the form treats the emptied field as an edit.
    emit view->nameField()->textEdited(QString());
    EXPECT_FALSE(view->saveButton()->isEnabled());

    QTest::keyClicks(view->nameField(), QStringLiteral("Mine"));
    // Changing the kind moves the placeholder along but must leave a typed name alone. The index
    // is looked up by its text, so the order of the list does not matter.
    view->kindPicker()->setCurrentIndex(view->kindPicker()->findText(QStringLiteral("Anthropic")));
    EXPECT_EQ(view->nameField()->placeholderText(), QStringLiteral("e.g. Anthropic"));
    EXPECT_EQ(view->nameField()->text(), QStringLiteral("Mine"));
    view->kindPicker()->setCurrentIndex(view->kindPicker()->findText(QStringLiteral("Ollama")));
    // Ollama takes no key here, so the whole section disappears, not just the field. The base URL
    // follows the kind as well, as long as the user has not touched it in this test.
    EXPECT_FALSE(view->keySection()->isVisible());
    EXPECT_EQ(view->baseUrlField()->text(), QStringLiteral("http://127.0.0.1:11434"));
}

TEST_F(ProviderViewTest, EditedProviderShowsConfiguredKeyAndReplace) {
    open(provider("openai", false));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Edit Provider"));
    // The kind is fixed once a provider exists; only a new form lets the user pick it.
    EXPECT_FALSE(view->kindPicker()->isEnabled());
    EXPECT_EQ(view->baseUrlField()->text(), QStringLiteral("https://gateway.example.test/v1"));
    EXPECT_TRUE(view->configuredKeyRow()->isVisible());
    EXPECT_FALSE(view->keyField()->isVisible());
    // The key input stays hidden behind the configured row until Replace is clicked. The click is
    // handled synchronously, so the next line can check the result without waiting.
    view->replaceButton()->click();
    EXPECT_TRUE(view->keyField()->isVisible());
    EXPECT_EQ(view->keyField()->echoMode(), QLineEdit::Password);
}

TEST_F(ProviderViewTest, ManagedProviderSavesOnlyWithOverride) {
    open(provider("litellm_proxy", true));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Gateway Managed Provider"));
    EXPECT_FALSE(view->nameField()->isEnabled());
    // Of a managed provider the enabled switch stays usable, while the name and base URL are
    // locked.
    EXPECT_TRUE(view->enabledSwitch()->isEnabled());
    EXPECT_TRUE(view->managedLabel()->isVisible());
    EXPECT_TRUE(view->keyField()->isVisible()); // the managed proxy's key input
    EXPECT_FALSE(view->baseUrlField()->isEnabled());
    // Without the override Save is hidden, not merely disabled. Turning the switch on brings it
    // back under another label and unlocks the base URL.
    EXPECT_FALSE(view->saveButton()->isVisible());
    view->overrideSwitch()->setChecked(true);
    EXPECT_TRUE(view->baseUrlField()->isEnabled());
    EXPECT_TRUE(view->saveButton()->isVisible());
    EXPECT_EQ(view->saveButton()->text(), QStringLiteral("Save Override"));
    EXPECT_TRUE(view->saveButton()->isEnabled());
}

TEST_F(ProviderViewTest, EveryCloseRunsTheCancelRoutine) {
    // Testing an unsaved provider first creates it, since the health check's path needs an id. The
    // id in this reply, p-new, is the one the next two routes use.
    rig.gateway.on("POST", "/api/v2/providers",
                   FakeReply::json(Json{{"id", "p-new"},
                                        {"name", "N"},
                                        {"kind", "openai"},
                                        {"is_enabled", true},
                                        {"is_local_only", false}}));
    // The request itself succeeds and the failure is in the body, so the form has to read status
    // and detail instead of relying on the HTTP result.
    rig.gateway.on(
        "POST", "/api/v2/providers/p-new/healthcheck",
        FakeReply::json(Json{{"provider_id", "p-new"}, {"status", "error"}, {"detail", "bad key"}}));
    rig.gateway.on("DELETE", "/api/v2/providers/p-new", FakeReply::empty());
    // Each entry takes the view as an argument because a fresh one is opened per round. Escape and
    // close() go past the two buttons, so they check that the window's own closing path ends in
    // the same routine.
    const std::function<void(AddEditProviderView&)> closes[] = {
        [](AddEditProviderView& v) { v.closeButton()->click(); },
        [](AddEditProviderView& v) { v.cancelButton()->click(); },
        [](AddEditProviderView& v) { QTest::keyClick(&v, Qt::Key_Escape); },
        [](AddEditProviderView& v) { v.close(); },
    };
    int n = 0;
    for (const auto& close : closes) {
        SCOPED_TRACE(n);
        // Requests of the round before are dropped so that the DELETE count below covers this
        // round alone.
        rig.gateway.clearRequests();
        open();
        view->testButton()->click();
        // The result must be on screen before closing: only then has p-new been created, and there
        // is something for the cancel routine to delete.
        ASSERT_TRUE(waitUntil([&] { return view->testResultLabel()->isVisible(); }));
        EXPECT_TRUE(view->testResultLabel()->text().contains(QStringLiteral("bad key")));
        close(*view);
        // The counter runs on across rounds, so round n expects n + 1: 1 after the close button, 4
        // after close(). The wait is needed because the routine may finish only after the gateway
        // has answered.
        ASSERT_TRUE(waitUntil([&] { return cancelled == n + 1; }));
        std::size_t deletes = 0;
        for (const auto& r : rig.facadeRequests()) {
            deletes += r.method == "DELETE" ? 1 : 0;
        }
        // Exactly one delete: none would leave the trial provider behind, two would mean that one
        // close ran the routine twice.
        EXPECT_EQ(deletes, 1u);
        ++n;
    }
}

TEST_F(ProviderViewTest, PageOpensTheFormThroughItsDefaultFactory) {
    rig.gateway.on("GET", "/api/v2/providers", FakeReply::json(Json::array()));
    rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    ModelStudioView page(*rig.controller, nullptr, &AddEditProviderView::create);
    page.show();
    const auto refreshing = [&] { return rig.controller->state().provider.isRefreshingProviders; };
    // The first load has to settle before the button is used; the next line asserts that it is
    // enabled by then.
    ASSERT_TRUE(waitUntil([&] { return !refreshing(); }));
    ASSERT_TRUE(page.addProviderButton()->isEnabled());
    page.addProviderButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page.providerFormDialog() != nullptr; }));
    auto* form = qobject_cast<AddEditProviderView*>(page.providerFormDialog());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->titleLabel()->text(), QStringLiteral("Add Provider"));
    form->cancelButton()->click();
    // The page forgets the dialog as soon as Cancel is handled, while the widget itself is deleted
    // later from the event loop.
    EXPECT_EQ(page.providerFormDialog(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !refreshing(); }));
    QTest::qWait(20); // the closed dialog's deferred delete
}

// Its own suite, so scripts/screenshots.sh picks it up with the other screens.
struct ProviderFormPictures : ProviderViewTest {};

TEST_F(ProviderFormPictures, NewEditedAndManaged) {
    // With the variable unset the pictures go to a temporary directory that is removed when the
    // test ends, so an ordinary run still checks grabbing and saving but leaves no files.
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir scratch;
    const QString dir = wanted.isEmpty() ? scratch.path() : wanted;
    // QImage::save does not create directories and would return false for a missing one.
    QDir().mkpath(dir);

    open();
    QTest::keyClicks(view->nameField(), QStringLiteral("Team OpenAI"));
    QTest::keyClicks(view->keyField(), QStringLiteral("sk-not-a-real-key"));
    // Lets pending layout and paint events run, so the picture shows the typed text in its final
    // place.
    QApplication::processEvents();
    EXPECT_TRUE(view->grab().toImage().save(dir + QStringLiteral("/provider-form-new.png")));

    ProviderDTO edited = provider("anthropic", false);
    edited.isHealthy = false;
    edited.lastError = "HTTP 401: invalid x-api-key";
    open(edited);
    QApplication::processEvents();
    EXPECT_TRUE(view->grab().toImage().save(dir + QStringLiteral("/provider-form-edit.png")));

    ProviderDTO managed = provider("litellm_proxy", true);
    managed.name = "Gateway LiteLLM";
    // The override is set on the provider before opening, so the picture shows a form that starts
    // with it instead of one switched by hand.
    managed.advancedOverride = true;
    open(managed);
    QApplication::processEvents();
    EXPECT_TRUE(view->grab().toImage().save(dir + QStringLiteral("/provider-form-managed.png")));
}

// Nothing closes the form while its request runs: a save it left behind
// would answer into a page that may be gone by then.
TEST_F(ProviderViewTest, WhileSubmittingNothingClosesTheForm) {
    // The delay holds the request open for 300 ms, long enough for the checks below to run while
    // the form is submitting. An existing provider is saved with PUT before its health check.
    rig.gateway.on("PUT", "/api/v2/providers/p-1",
                   FakeReply::json(Json{{"id", "p-1"},
                                        {"name", "Team OpenAI"},
                                        {"kind", "openai"},
                                        {"is_enabled", true},
                                        {"is_local_only", false}})
                       .after(std::chrono::milliseconds(300)));
    rig.gateway.on("POST", "/api/v2/providers/p-1/healthcheck",
                   FakeReply::json(Json{{"provider_id", "p-1"}, {"status", "ok"}}));
    open(provider("openai", false));
    view->testButton()->click();
    EXPECT_FALSE(view->testButton()->isEnabled());
    EXPECT_FALSE(view->cancelButton()->isEnabled());
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->closeButton()->isEnabled());
    // Disabled buttons do not stop Escape or close(), so both are tried directly. Neither may run
    // the cancel callback or mark the model closed.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    view->close();
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(view->model().isClosed());
    // The test button coming back marks the end of both requests; from here the form can be closed
    // again.
    ASSERT_TRUE(waitUntil([&] { return view->testButton()->isEnabled(); }));
    EXPECT_TRUE(view->closeButton()->isEnabled());
    EXPECT_TRUE(view->testResultLabel()->text().contains(QStringLiteral("Connection successful")));
    EXPECT_TRUE(view->saveButton()->isEnabled());
}

// Save, then the section goes away before the gateway answers: the late
// answer finds no page to complete into, so it refreshes nothing.
TEST_F(ProviderViewTest, SaveAnsweredAfterThePageWentReachesNothing) {
    rig.gateway.on("GET", "/api/v2/providers", FakeReply::json(Json::array()));
    rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    rig.gateway.on("POST", "/api/v2/providers",
                   FakeReply::json(Json{{"id", "p-new"},
                                        {"name", "Late"},
                                        {"kind", "openai"},
                                        {"is_enabled", true},
                                        {"is_local_only", false}})
                       .after(std::chrono::milliseconds(200)));
    // Held by pointer so that the page can be destroyed in the middle of the request.
    auto page = std::make_unique<ModelStudioView>(*rig.controller, nullptr, &AddEditProviderView::create);
    page->show();
    const auto refreshing = [&] { return rig.controller->state().provider.isRefreshingProviders; };
    ASSERT_TRUE(waitUntil([&] { return !refreshing(); }));
    page->addProviderButton()->click();
    auto* form = qobject_cast<AddEditProviderView*>(page->providerFormDialog());
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->nameField(), QStringLiteral("Late"));
    form->saveButton()->click();
    // One pending reply proves that the POST has reached the gateway and is still unanswered.
    // Destroying the page earlier could test a save that was never sent.
    ASSERT_TRUE(waitUntil([&] { return rig.gateway.pendingReplies() == 1; }));
    // Counts loads of the provider list alone, because a completed save would show up as another
    // one of these.
    const auto providerLoads = [&] {
        std::size_t n = 0;
        for (const auto& r : rig.facadeRequests()) {
            n += r.method == "GET" && r.rawPath == "/api/v2/providers" ? 1 : 0;
        }
        return n;
    };
    // Taken after the first load has finished, so any later increase can come only from the late
    // answer.
    const std::size_t loadsBefore = providerLoads();

    page.reset();
    ASSERT_TRUE(rig.gateway.waitForReplies());
    // Gives a wrongly triggered refresh time to reach the gateway; comparing at once could pass
    // before such a request was sent.
    testsupport::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(providerLoads(), loadsBefore);
}

// The footer's buttons show which of them has the keyboard focus.
TEST_F(ProviderViewTest, FooterButtonsShowTheKeyboardFocus) {
    // An existing provider already has a name, so Save is enabled. On an empty form it would be
    // disabled, and a disabled button cannot take the focus.
    open(provider("openai", false));
    for (QPushButton* button : {view->testButton(), view->cancelButton(), view->saveButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_TRUE(button->isEnabled());
        EXPECT_TRUE(testsupport::showsItsFocus(button));
    }
}
