// The Model Studio page, its sheets and alerts offscreen against the fake
// gateway: the loading view, card tests and fetches through the one keyed
// refresh, the delete flows, the pull sheet's polling and the benchmark sheet.

#include "modelstudio/ModelStudioView.h"
#include "core/PreferenceKeys.h"
#include "app/SectionPages.h"
#include "widgets/EmptyStateView.h"
#include "modelstudio/ModelBenchmarkView.h"
#include "modelstudio/ModelStudioCards.h"
#include "modelstudio/ModelPullSheet.h"
#include "modelstudio/ModelStudioWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/ConfirmationAnswers.h"
#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// Drives the provider page, its pull and benchmark sheets and its card grids through their public
// accessors, and checks both what they show and which requests reach a fake gateway. The small
// builders make the JSON answers, the fixtures hold a rig with one view or sheet, and the request
// helpers count what was sent. A typical test registers answers, opens the view, clears the
// recorded requests, triggers an action and waits for the result. Answers must be registered
// before the action that needs them, and requests cleared after the opening refresh, or that
// refresh is counted as well. Where nothing should happen, the test lets the event loop run for a
// while and then checks that the count has not moved.
Json providerJson(const std::string& id, const std::string& name, const std::string& kind) {
    return Json{{"id", id},           {"name", name},           {"kind", kind},
                {"is_enabled", true}, {"is_local_only", false}, {"is_healthy", true},
                {"model_count", 1}};
}

// The model tag differs from the record id on purpose: "m1" gets the tag "m1-tag" and the name
// "Model m1", so a test can tell which of the three ends up in a request or a text. Size and
// family are left out.
Json modelJson(const std::string& id, const std::string& providerId, const std::string& kind) {
    return Json{{"id", id},
                {"provider_id", providerId},
                {"provider_kind", kind},
                {"model_id", id + "-tag"},
                {"display_name", "Model " + id}};
}

// Compares the path without its query, so a model deletion that carries a name parameter is still
// counted under the bare path.
std::size_t countRequests(const testsupport::FakeGateway& gateway, const char* method, const char* path) {
    std::size_t n = 0;
    for (const auto& r : gateway.requests()) {
        if (r.method == method && r.rawPath == path) {
            ++n;
        }
    }
    return n;
}

// Gives the first matching request in recorded order, or null when there is none, so the result
// can serve directly as the condition of a wait.
const testsupport::RecordedRequest* findRequest(const testsupport::FakeGateway& gateway, const char* method,
                                                const char* path) {
    for (const auto& r : gateway.requests()) {
        if (r.method == method && r.rawPath == path) {
            return &r;
        }
    }
    return nullptr;
}

QPushButton* buttonWithText(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons()) {
        // Button texts may carry a mnemonic, so "&Cancel" has to match "Cancel". The ampersand is
        // removed from the copy that text() returns, and the button keeps its own.
        if (b->text().remove(QLatin1Char('&')) == text) {
            return qobject_cast<QPushButton*>(b);
        }
    }
    return nullptr;
}

// The rig is declared before the view, so the view is destroyed first and never outlives the
// controller it was built on.
struct StudioTest : ::testing::Test {
    RuntimeFacadeRig rig;
    std::unique_ptr<ModelStudioView> view;

    // Tests call this again, or register a single path after it, to change an answer midway; they
    // count on the latest registration being the one in force.
    void serve(const Json& providers, const Json& models) {
        rig.gateway.on("GET", "/api/v2/providers", FakeReply::json(providers));
        rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", models}}));
    }
    // Sets the positions that most tests use: provider row 0 and model group 0 are Local Ollama
    // with m1, provider row 1 and group 1 are OpenAI with m2.
    void serveDefault() {
        serve(Json::array({providerJson("p-ollama", "Local Ollama", "ollama"),
                           providerJson("p-openai", "OpenAI", "openai")}),
              Json::array({modelJson("m1", "p-ollama", "ollama"), modelJson("m2", "p-openai", "openai")}));
    }
    bool refreshing() const { return rig.controller->state().provider.isRefreshingProviders; }
    // Pass false when no provider row can arrive, as with an empty list or a failing request,
    // because the wait would then run out. An assertion that fails in here ends only this helper,
    // and the calling test carries on.
    void open(bool waitForRefresh = true) {
        view = std::make_unique<ModelStudioView>(*rig.controller, nullptr);
        view->resize(1100, 800);
        view->show();
        if (waitForRefresh) {
            // The cleared flag alone is not enough, since it may also be clear before the first
            // refresh has begun. The row count shows that a refresh has delivered something.
            ASSERT_TRUE(waitUntil([&] { return !refreshing() && view->providerRows().rowCount() > 0; }));
        }
    }
    // Serves as the count of refreshes: the tests expect one model list request for each refresh,
    // and none where no refresh should run.
    std::size_t modelListRequests() const { return countRequests(rig.gateway, "GET", "/api/v2/models"); }
};
} // namespace

TEST_F(StudioTest, RegisteredForTheModelStudioSection) {
    // Asks the shared registry, not one filled by the test, so it passes only if the page has been
    // registered by the program's own code.
    EXPECT_TRUE(SectionPages::shared().isAvailable(AppTab::providers));
}

TEST_F(StudioTest, LoadingOnlyWhileBothListsAreEmptyDuringARefresh) {
    serve(Json::array(), Json::array());
    // Takes the place of the immediate answer that serve() has just registered. The 300 ms keep
    // the refresh running long enough for the loading view to be seen.
    rig.gateway.on("GET", "/api/v2/providers", FakeReply::json(Json::array()).after(300ms));
    open(false);
    // The start has to be seen before the end is waited for, otherwise a refresh that has not
    // begun yet would pass as one that is over.
    ASSERT_TRUE(waitUntil([&] { return refreshing(); }));
    EXPECT_TRUE(view->showsLoading());
    ASSERT_TRUE(waitUntil([&] { return !refreshing(); }));
    // Refresh over, both lists empty: both empty states and the button.
    EXPECT_FALSE(view->showsLoading());
    EXPECT_TRUE(view->providersEmpty()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->modelsEmpty()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->addProviderButton()->isVisibleTo(view.get()));

    // A refresh with one list filled never shows the loading view.
    struct Case {
        bool providers;
        bool models;
        bool loading;
    };
    // The flag is set by hand in each case, so the result depends on the lists alone: with both
    // empty the page shows loading, with one entry in either list it does not.
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        rig.controller->updateState([&](RuntimeState& s) {
            s.provider.isRefreshingProviders = true;
            s.provider.providers.clear();
            s.provider.availableModels.clear();
            if (c.providers) {
                s.provider.providers.push_back(wire::fromJson<ProviderDTO>(providerJson("p", "P", "openai")));
            }
            if (c.models) {
                s.provider.availableModels.push_back(wire::fromJson<ModelDTO>(modelJson("m", "p", "openai")));
            }
        });
        // Checked with no wait in between, so the view has to follow a published state before
        // updateState returns.
        EXPECT_EQ(view->showsLoading(), c.loading) << c.providers << c.models;
    }
}

TEST_F(StudioTest, FailedListLoadShowsTheFailureWithRetryNotTheEmptyState) {
    // Providers fail while the models arrive (then grouped under raw ids),
    // and the other way round: either way the failure shows.
    struct Case {
        bool providersFail;
        const char* text;
    };
    for (const Case c : {Case{true, "Failed to load providers: "}, Case{false, "Failed to load models: "}}) {
        SCOPED_TRACE(c.text);
        // Restores both good answers first, so that the second case fails on the models alone and
        // not on the provider failure left over from the first.
        serveDefault();
        if (c.providersFail) {
            rig.gateway.on("GET", "/api/v2/providers", FakeReply::detail(500, "boom"));
        } else {
            rig.gateway.on("GET", "/api/v2/models", FakeReply::detail(500, "boom"));
        }
        // Does not wait for rows, because in the first case the provider list fails and none would
        // come.
        open(false);
        ASSERT_TRUE(waitUntil([&] { return view->currentBody() == view->failedView(); }));
        EXPECT_TRUE(view->failedView()->descriptionLabel()->text().startsWith(QString::fromLatin1(c.text)));
        ASSERT_NE(view->failedView()->actionButton(), nullptr);
        // The gateway is mended before the retry button is clicked, so the new refresh finds good
        // answers and the page can go back to its grids.
        serveDefault();
        view->failedView()->actionButton()->click();
        ASSERT_TRUE(waitUntil([&] {
            // The cast brings both sides to the same pointer type, since the body is compared as a
            // plain widget and the scroll area has a type of its own.
            return !refreshing() && view->currentBody() == static_cast<QWidget*>(view->scrollArea());
        }));
        EXPECT_EQ(view->providerRows().rowCount(), 2);
        // The rig stays for the next case, so the view is removed here and a new one starts from
        // its first refresh again.
        view.reset();
    }
}

TEST_F(StudioTest, HeaderShowsTheRefreshProgressAndDisablesRefreshAll) {
    serveDefault();
    open();
    // Published by hand, so the progress text stays put for the checks and no answer can end the
    // refresh early.
    rig.controller->updateState([](RuntimeState& s) {
        s.provider.isRefreshingProviders = true;
        s.provider.providerRefreshProgress = QStringLiteral("Checking health: OpenAI...");
    });
    EXPECT_TRUE(view->refreshProgress()->isVisibleTo(view.get()));
    EXPECT_EQ(view->refreshProgressLabel()->text(), QStringLiteral("Checking health: OpenAI..."));
    EXPECT_FALSE(view->refreshAllButton()->isEnabled());
    rig.controller->updateState([](RuntimeState& s) { s.provider.isRefreshingProviders = false; });
    EXPECT_FALSE(view->refreshProgress()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->refreshAllButton()->isEnabled());
}

TEST_F(StudioTest, GridsAndGroupsFollowThePublishedLists) {
    // The providers are listed as b, a and the ids "A" and "a" differ only in case. This tells
    // apart the two orders, published for provider cards and by title for groups, and shows that
    // ids are matched with their case.
    serve(Json::array({providerJson("b", "Bee", "openai"), providerJson("a", "Ay", "openai")}),
          Json::array({modelJson("m1", "b", "openai"), modelJson("m2", "A", "openai"),
                       modelJson("m3", "a", "openai"), modelJson("m4", "b", "openai")}));
    open();
    ASSERT_TRUE(waitUntil([&] { return view->groups().size() == 3; }));
    EXPECT_EQ(view->providerRows().row(0).id, "b"); // as published, not sorted
    const auto& groups = view->groups();
    EXPECT_EQ(groups[0].title->text(), QStringLiteral("A")); // no such provider: the raw id
    EXPECT_EQ(groups[1].title->text(), QStringLiteral("Ay"));
    EXPECT_EQ(groups[2].title->text(), QStringLiteral("Bee"));
    // m1 and m4 both name provider "b" and are not next to each other in the list, so the grouping
    // has to collect them.
    EXPECT_EQ(groups[2].rows->rowCount(), 2);
    // The test model has no size, so nothing follows the word "size" in the spoken text, and the
    // part before it is empty as well.
    EXPECT_EQ(groups[2].rows->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Model m1, , size "));
    EXPECT_EQ(view->providerRows().index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Bee provider, kind: OpenAI, status: Healthy"));
    // The view is 1100 pixels wide, which leaves room for at least two columns even though no card
    // may be narrower than 300.
    EXPECT_GE(view->providerGrid()->columnCount(), 2);
    EXPECT_EQ(view->providerGrid()->cardWidth() >= 300, true);
}

TEST_F(StudioTest, FailedCardTestAlertsAndRefreshesNothing) {
    serveDefault();
    open();
    // The connection is dropped without any HTTP answer, so the failure comes from the transport
    // and not from a status code. Its wording can vary, so only the prefix is compared and the
    // rest must merely not be empty.
    rig.gateway.on("POST", "/api/v2/providers/p-openai/healthcheck", FakeReply::dropped());
    // Forgets the requests of the opening refresh, so the zero expected below speaks of the time
    // after the card test only.
    rig.gateway.clearRequests();
    view->triggerProviderAction(1, QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return view->errorAlert() != nullptr; }));
    EXPECT_EQ(view->errorAlert()->windowTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(view->errorAlert()->text().startsWith(QStringLiteral("Healthcheck failed: ")));
    EXPECT_GT(view->errorAlert()->text().size(), QStringLiteral("Healthcheck failed: ").size());
    // Gives a refresh started by mistake the time to send its request. Without this pause the zero
    // would prove little.
    testsupport::spin(200ms);
    EXPECT_EQ(modelListRequests(), 0u);
    EXPECT_FALSE(refreshing());

    // "OK" clears the text; the next failure shows the alert again.
    buttonWithText(view->errorAlert(), QStringLiteral("OK"))->click();
    EXPECT_FALSE(view->model().errorAlertMessage().has_value());
    ASSERT_TRUE(waitUntil([&] { return view->errorAlert() == nullptr; }));
    // The dropped answer is still registered, so the same failure comes back with the same kind of
    // text. The alert has to appear again even so.
    view->triggerProviderAction(1, QStringLiteral("test"));
    EXPECT_TRUE(waitUntil([&] { return view->errorAlert() != nullptr; }));
}

TEST_F(StudioTest, TestsOnTwoCardsInQuickSuccessionRunOneRefresh) {
    serveDefault();
    open();
    for (const char* id : {"p-ollama", "p-openai"}) {
        // The status "error" arrives in a successful answer, so the test itself has worked and
        // merely reports an unhealthy provider. That is why no alert is expected at the end.
        rig.gateway.on("POST", QByteArray("/api/v2/providers/") + id + "/healthcheck",
                       FakeReply::json(Json{{"provider_id", id}, {"status", "error"}}));
    }
    // A slow provider list keeps the first refresh running while the second test answers.
    rig.gateway.on("GET", "/api/v2/providers",
                   FakeReply::json(Json::array({providerJson("p-ollama", "Local Ollama", "ollama"),
                                                providerJson("p-openai", "OpenAI", "openai")}))
                       .after(300ms));
    rig.gateway.clearRequests();
    view->triggerProviderAction(0, QStringLiteral("test"));
    view->triggerProviderAction(1, QStringLiteral("test"));
    // A sync also asks for a refresh. With the two tests before it that makes three triggers, and
    // a single model list request is expected from all of them.
    view->triggerProviderAction(1, QStringLiteral("sync"));
    ASSERT_TRUE(waitUntil([&] { return refreshing(); }));
    ASSERT_TRUE(waitUntil([&] { return !refreshing(); }, 30s));
    // A second refresh queued behind the first would start only now, so the count is taken after
    // another 300 ms.
    testsupport::spin(300ms);
    EXPECT_EQ(modelListRequests(), 1u);
    EXPECT_FALSE(view->model().errorAlertMessage().has_value()); // an unhealthy answer is no failure
}

TEST_F(StudioTest, ProviderDeleteConfirmationAndA500) {
    serveDefault();
    open();
    rig.gateway.on("DELETE", "/api/v2/providers/p-openai", FakeReply::detail(500, "boom"));
    view->triggerProviderAction(1, QStringLiteral("delete"));
    QMessageBox* box = view->providerDeleteAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Delete Provider?"));
    // The name in the question comes from the provider behind row 1, so this also checks that the
    // action picked the right card.
    EXPECT_EQ(box->text(),
              QStringLiteral("Are you sure you want to delete OpenAI? This will remove its configuration "
                             "and all associated cached models."));
    // "Cancel" sends nothing.
    rig.gateway.clearRequests();
    buttonWithText(box, QStringLiteral("Cancel"))->click();
    EXPECT_FALSE(view->model().deleteProviderConfirmation().has_value());
    // A request sent by mistake would go out asynchronously, so the loop runs briefly before the
    // count is checked.
    testsupport::spin(50ms);
    EXPECT_EQ(countRequests(rig.gateway, "DELETE", "/api/v2/providers/p-openai"), 0u);

    view->triggerProviderAction(1, QStringLiteral("delete"));
    ASSERT_TRUE(waitUntil([&] { return view->providerDeleteAlert() != nullptr; }));
    buttonWithText(view->providerDeleteAlert(), QStringLiteral("Delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return view->errorAlert() != nullptr; }));
    // The text after the prefix is a general one and not the "boom" the gateway sent, so the
    // wording repeats itself. A failed model deletion, in contrast, shows the gateway's detail.
    EXPECT_EQ(view->errorAlert()->text(),
              QStringLiteral("Failed to delete provider: Failed to delete provider"));
    EXPECT_FALSE(view->model().deleteProviderConfirmation().has_value());
    // The list is left alone after a failed deletion: since the requests were cleared no model
    // list has been asked for.
    EXPECT_EQ(modelListRequests(), 0u);
}

// "Delete Provider?" and "Delete Model?" once deleted on Return: only their
// confirm button deletes, every key cancels.
TEST_F(StudioTest, DeleteConfirmationsGoAheadOnlyOnTheirConfirmButton) {
    // Local models can be deleted only on a master, so without this the second half of each round
    // would never open its question.
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    serveDefault();
    rig.gateway.on("DELETE", "/api/v2/providers/p-openai", FakeReply::empty());
    rig.gateway.on("DELETE", "/api/v2/providers/ollama/models", FakeReply::json(Json::object()));
    open();
    // Each round answers both questions the same way. The fake gateway goes on listing both
    // providers and models after a confirmed deletion, so row 1 and group 0 still exist for the
    // next answer.
    for (const auto& answer : testsupport::confirmationAnswerCases()) {
        SCOPED_TRACE(answer.name);
        rig.gateway.clearRequests();
        view->triggerProviderAction(1, QStringLiteral("delete"));
        QMessageBox* box = view->providerDeleteAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(testsupport::giveConfirmationAnswer(box, answer.answer));
        // The confirmation is cleared by cancelling as well as by deleting, which makes it usable
        // as the end of the step for every kind of answer.
        ASSERT_TRUE(waitUntil([&] { return !view->model().deleteProviderConfirmation().has_value(); }));

        view->triggerModelAction(0, 0, QStringLiteral("delete"));
        box = view->modelDeleteAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(testsupport::giveConfirmationAnswer(box, answer.answer));
        ASSERT_TRUE(waitUntil([&] { return !view->model().deleteConfirmation().has_value(); }, 30s));

        testsupport::spin(50ms);
        // Exactly one request per question when the answer confirms and none otherwise, so a
        // deletion sent twice fails here too.
        const std::size_t expected = answer.confirms ? 1 : 0;
        EXPECT_EQ(countRequests(rig.gateway, "DELETE", "/api/v2/providers/p-openai"), expected);
        EXPECT_EQ(countRequests(rig.gateway, "DELETE", "/api/v2/providers/ollama/models"), expected);
    }
}

TEST_F(StudioTest, ModelDeleteOnlyForLocalModelsOnAMaster) {
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    serveDefault();
    open();
    ASSERT_EQ(view->groups().size(), 2u);
    rig.gateway.on("DELETE", "/api/v2/providers/ollama/models", FakeReply::empty(204));
    // The remote model offers no delete; the local one does.
    view->triggerModelAction(1, 0, QStringLiteral("delete"));
    // Group 1 holds the OpenAI model. The view ignores the action instead of opening a question
    // that the card does not offer.
    EXPECT_FALSE(view->model().deleteConfirmation().has_value());
    view->triggerModelAction(0, 0, QStringLiteral("delete"));
    QMessageBox* box = view->modelDeleteAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Delete Model?"));
    EXPECT_EQ(box->text(),
              QStringLiteral(
                  "Are you sure you want to delete Model m1? This will remove it from your local disk."));
    rig.gateway.clearRequests();
    buttonWithText(box, QStringLiteral("Delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return !view->model().deleteConfirmation().has_value(); }, 30s));
    ASSERT_EQ(countRequests(rig.gateway, "DELETE", "/api/v2/providers/ollama/models"), 1u);
    for (const auto& r : rig.gateway.requests()) {
        if (r.method == "DELETE") {
            // The gateway is given the model's tag, not the record id "m1" and not the display
            // name that the question showed.
            EXPECT_EQ(r.queryValue(QStringLiteral("name")), QStringLiteral("m1-tag"));
        }
    }
    // Checked as soon as the confirmation is cleared, so the refresh after a successful deletion
    // must have sent its list request by then.
    EXPECT_EQ(modelListRequests(), 1u);
    EXPECT_FALSE(view->model().errorAlertMessage().has_value());

    // A failed deletion alerts and refreshes nothing.
    rig.gateway.on("DELETE", "/api/v2/providers/ollama/models", FakeReply::detail(500, "model is in use"));
    rig.gateway.clearRequests();
    view->triggerModelAction(0, 0, QStringLiteral("delete"));
    ASSERT_TRUE(waitUntil([&] { return view->modelDeleteAlert() != nullptr; }));
    buttonWithText(view->modelDeleteAlert(), QStringLiteral("Delete"))->click();
    ASSERT_TRUE(waitUntil([&] { return view->errorAlert() != nullptr; }));
    EXPECT_EQ(view->errorAlert()->text(), QStringLiteral("Failed to delete model: model is in use"));
    EXPECT_FALSE(view->model().deleteConfirmation().has_value());
    EXPECT_EQ(modelListRequests(), 0u);

    // On a Client no card offers the delete.
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
    view->triggerModelAction(0, 0, QStringLiteral("delete"));
    EXPECT_FALSE(view->model().deleteConfirmation().has_value());
}

TEST_F(StudioTest, AddAndEditUnavailableWithoutTheForm) {
    serveDefault();
    open();
    // open() passes no form factory, and that alone disables the button. The tests that pass a
    // factory expect it enabled.
    EXPECT_FALSE(view->addProviderButton()->isEnabled());
    EXPECT_EQ(view->addProviderButton()->toolTip(), QStringLiteral("not available in this version"));
    EXPECT_EQ(view->providerDelegate()->helpText(QStringLiteral("edit")),
              QStringLiteral("not available in this version"));
    view->triggerProviderAction(0, QStringLiteral("edit"));
    // The disabled action must be refused by the view as well, because triggering it here goes
    // past the card's button.
    EXPECT_FALSE(view->model().editingProvider().has_value());
}

TEST_F(StudioTest, ProviderFormThroughItsFactory) {
    serveDefault();
    std::optional<ProviderDTO> given;
    std::function<void()> complete;
    // The factory stands in for the real form: it keeps a copy of the provider it was given and
    // the completion callback, and returns an empty dialog. The test can then finish the form
    // whenever it likes.
    view = std::make_unique<ModelStudioView>(*rig.controller, nullptr,
                                             [&](QWidget* parent, const std::optional<ProviderDTO>& existing,
                                                 ProviderRepository&, std::function<void()> onComplete,
                                                 std::function<void()>) {
                                                 given = existing;
                                                 complete = std::move(onComplete);
                                                 return new QDialog(parent);
                                             });
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !refreshing() && view->providerRows().rowCount() == 2; }));
    EXPECT_TRUE(view->addProviderButton()->isEnabled());
    view->triggerProviderAction(1, QStringLiteral("edit"));
    ASSERT_NE(view->providerFormDialog(), nullptr);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->id, "p-openai");
    rig.gateway.clearRequests();
    // Calling the callback plays the part of a saved form. The editing state must be gone when the
    // call returns, while the one refresh it starts is waited for.
    complete();
    EXPECT_FALSE(view->model().editingProvider().has_value());
    ASSERT_TRUE(waitUntil([&] { return modelListRequests() == 1 && !refreshing(); }));
}

TEST_F(StudioTest, PullFromAnOllamaCardOnAMasterAndCloseWithoutRefresh) {
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    serveDefault();
    open();
    view->triggerProviderAction(1, QStringLiteral("pull")); // not an ollama card
    // The node is a master, so the only thing that stands against a pull on this card is its kind,
    // "openai".
    EXPECT_FALSE(view->model().showPullSheet());
    view->triggerProviderAction(0, QStringLiteral("pull"));
    ASSERT_NE(view->pullSheet(), nullptr);
    rig.gateway.clearRequests();
    view->pullSheet()->cancelButton()->click();
    EXPECT_FALSE(view->model().showPullSheet());
    // The model's flag drops during the click, but the dialog itself goes later and has to be
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return view->pullDialog() == nullptr; }));
    testsupport::spin(100ms);
    EXPECT_EQ(modelListRequests(), 0u);
}

// --- Pull sheet --------------------------------------------------------------------------------

namespace {
// Holds a pull sheet without the page around it. The two counters record which of the sheet's
// callbacks ran, completed for Done and cancelled for Cancel, Close or Esc.
struct PullTest : ::testing::Test {
    RuntimeFacadeRig rig;
    int completed = 0;
    int cancelled = 0;
    std::unique_ptr<ModelPullSheet> sheet;

    // Runs before each test, and some tests call it again to get a fresh sheet midway. The
    // counters are not touched here, so those tests set them back themselves.
    void SetUp() override {
        rig.gateway.on("POST", "/api/v2/providers/ollama/pull",
                       FakeReply::json(Json{{"job_id", "job-1"}, {"status", "started"}}));
        // A scaled clock: one poll every 20 ms instead of every second.
        sheet = std::make_unique<ModelPullSheet>(
            *rig.controller, [this] { ++completed; }, [this] { ++cancelled; }, 20ms);
        sheet->show();
    }
    // Sets the answer for all polls from now on, until the next call. The status text stays
    // "downloading" even in bodies that are completed, so the sheet has to go by the completed
    // flag and the error.
    void status(Json body) {
        body["job_id"] = "job-1";
        body["status"] = "downloading";
        rig.gateway.on("GET", "/api/v2/providers/ollama/pull/job-1/status", FakeReply::json(body));
    }
    std::size_t statusRequests() const {
        return countRequests(rig.gateway, "GET", "/api/v2/providers/ollama/pull/job-1/status");
    }
    // Types with key events, so the name passes through the field as it would from a user and
    // enables the button. A click on a button that is still disabled does nothing.
    void pull(const QString& name) {
        QTest::keyClicks(sheet->nameField(), name);
        sheet->pullButton()->click();
    }
};
} // namespace

TEST_F(PullTest, EmptyNameStartsNothingAndBlanksAreSentAsTyped) {
    EXPECT_FALSE(sheet->pullButton()->isEnabled());
    // Return must respect the same rule as the button, otherwise an empty name could be sent from
    // the keyboard.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(sheet->model().isPulling());
    status(Json{{"model", "x"}, {"completed", false}});
    QTest::keyClicks(sheet->nameField(), QStringLiteral("  "));
    // Two blanks count as a name. They are neither trimmed nor refused, and the request below
    // carries both of them.
    EXPECT_TRUE(sheet->pullButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return findRequest(rig.gateway, "POST", "/api/v2/providers/ollama/pull"); }));
    EXPECT_EQ(findRequest(rig.gateway, "POST", "/api/v2/providers/ollama/pull")->json(),
              (Json{{"name", "  "}}));
}

TEST_F(PullTest, ProgressThenSuccessWithTheStatusModel) {
    status(
        Json{{"model", "qwen2.5:7b"}, {"progress", 42}, {"message", "pulling layers"}, {"completed", false}});
    // The typed name differs from the model in the status answers, so the success text shows which
    // of the two the sheet uses: the one from the status.
    pull(QStringLiteral("typed-name"));
    ASSERT_TRUE(waitUntil([&] { return sheet->percentLabel()->text() == QStringLiteral("42%"); }));
    EXPECT_EQ(sheet->progressBar()->value(), 42);
    EXPECT_EQ(sheet->messageLabel()->text(), QStringLiteral("pulling layers"));
    EXPECT_TRUE(sheet->closeButton()->isVisibleTo(sheet.get()));
    // Changing the answer is enough to finish the pull, since the next poll picks it up.
    status(Json{{"model", "qwen2.5:7b"}, {"progress", 100}, {"completed", true}});
    ASSERT_TRUE(waitUntil([&] { return sheet->model().phase() == ModelPullModel::Phase::succeeded; }));
    EXPECT_EQ(sheet->statusBlock()->titleLabel()->text(), QStringLiteral("Success"));
    EXPECT_EQ(sheet->statusBlock()->descriptionLabel()->text(), QStringLiteral("qwen2.5:7b downloaded"));
    // Completion ends the polling.
    const std::size_t seen = statusRequests();
    // Six poll intervals of 20 ms pass here, enough for a poll that had not stopped to show up in
    // the count.
    testsupport::spin(120ms);
    EXPECT_EQ(statusRequests(), seen);
    sheet->doneButton()->click();
    EXPECT_EQ(completed, 1);
}

TEST_F(PullTest, CompletedWithAnErrorIsAFailureEvenWhenEmpty) {
    // The empty text is the edge case: an error field that is present means failure, whatever it
    // contains. A check for a non-empty text would report success for the second case.
    for (const char* error : {"disk full", ""}) {
        SCOPED_TRACE(error);
        // Builds a new sheet for each error text, as the one from the round before has already
        // ended in failure. In the first round this simply replaces the sheet that the fixture has
        // just made.
        SetUp();
        status(Json{{"model", "m"}, {"completed", true}, {"error", error}});
        pull(QStringLiteral("m"));
        ASSERT_TRUE(waitUntil([&] { return sheet->model().phase() == ModelPullModel::Phase::failed; }));
        EXPECT_EQ(sheet->statusBlock()->titleLabel()->text(), QStringLiteral("Pull Failed"));
        EXPECT_EQ(sheet->statusBlock()->descriptionLabel()->text(), QString::fromLatin1(error));
        EXPECT_FALSE(sheet->doneButton()->isVisibleTo(sheet.get()));
        // After a failure the sheet closes through the cancelled callback, so the owner is not
        // told that a model has been added.
        sheet->closeButton()->click();
        EXPECT_EQ(cancelled, 1);
        cancelled = 0;
    }
}

TEST_F(PullTest, FailedPullSendsNoStatusRequest) {
    // Overrides the successful start that SetUp registered. Without a job id there is nothing to
    // poll, hence the zero status requests below.
    rig.gateway.on("POST", "/api/v2/providers/ollama/pull", FakeReply::detail(500, "model not found"));
    pull(QStringLiteral("nope"));
    ASSERT_TRUE(waitUntil([&] { return sheet->model().phase() == ModelPullModel::Phase::failed; }));
    EXPECT_EQ(sheet->statusBlock()->descriptionLabel()->text(), QStringLiteral("model not found"));
    testsupport::spin(100ms);
    EXPECT_EQ(statusRequests(), 0u);
}

TEST_F(PullTest, FailingStatusRequestsAreIgnoredAndRetried) {
    rig.gateway.on("GET", "/api/v2/providers/ollama/pull/job-1/status", FakeReply::detail(503, "busy"));
    pull(QStringLiteral("m"));
    // Three requests show that polling went on after at least two failed answers.
    ASSERT_TRUE(waitUntil([&] { return statusRequests() >= 3; }));
    // A failed poll leaves no trace: the sheet still shows the texts it had before any status
    // arrived.
    EXPECT_EQ(sheet->model().phase(), ModelPullModel::Phase::starting);
    EXPECT_EQ(sheet->messageLabel()->text(), QStringLiteral("Starting pull..."));
    EXPECT_EQ(sheet->percentLabel()->text(), QStringLiteral("0%"));
}

TEST_F(PullTest, NoRequestAfterClose) {
    status(Json{{"model", "m"}, {"progress", 5}, {"completed", false}});
    pull(QStringLiteral("m"));
    // Two polls make sure the polling is well under way when the sheet is closed, so the test does
    // not merely catch it before its first turn.
    ASSERT_TRUE(waitUntil([&] { return statusRequests() >= 2; }));
    sheet->closeButton()->click();
    // The callback runs within the click, and polling is already off when the click returns.
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(sheet->model().isPolling());
    // One request may still be in flight and land late; no other follows.
    const std::size_t seen = statusRequests();
    testsupport::spin(260ms); // thirteen intervals
    // A poll that was still running would add about thirteen requests in this time, so allowing
    // for one late arrival does not hide it.
    EXPECT_LE(statusRequests(), seen + 1);

    // Esc ends it the same way.
    cancelled = 0;
    // The first sheet is closed, so Esc is tried on a fresh one with its own pull.
    SetUp();
    status(Json{{"model", "m"}, {"progress", 5}, {"completed", false}});
    pull(QStringLiteral("m"));
    ASSERT_TRUE(waitUntil([&] { return sheet->model().isPolling(); }));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(sheet->model().isPolling());
}

TEST_F(PullTest, DestroyingTheSheetEndsThePolling) {
    status(Json{{"model", "m"}, {"progress", 5}, {"completed", false}});
    pull(QStringLiteral("m"));
    ASSERT_TRUE(waitUntil([&] { return statusRequests() >= 1; }));
    // The count is taken just before the sheet goes, so at most the one request already on its way
    // can still be added.
    const std::size_t seen = statusRequests();
    sheet.reset();
    // One request may still be in flight and land late; no other follows.
    testsupport::spin(260ms);
    EXPECT_LE(statusRequests(), seen + 1);
}

// The pull's model goes while its poll waits, for the next turn or for a
// status answer: the poll ends without touching it (the sanitizer run sees
// any use) and sends nothing more.
TEST(PullModelGone, PollEndsWithoutTouchingItsModelWhenItGoesDuringAWait) {
    struct Case {
        const char* name;
        bool answerPending; // else the wait between two polls
    };
    const Case cases[] = {{"between two polls", false}, {"for a status answer", true}};
    const char* statusPath = "/api/v2/providers/ollama/pull/job-1/status";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case starts the request count from zero and keeps a late answer from
        // the first case out of the second.
        RuntimeFacadeRig rig;
        rig.gateway.on("POST", "/api/v2/providers/ollama/pull",
                       FakeReply::json(Json{{"job_id", "job-1"}, {"status", "started"}}));
        const Json body{{"job_id", "job-1"}, {"status", "downloading"}, {"model", "m"}, {"progress", 5},
                        {"completed", false}};
        // The two cases differ only in this delay. Delayed by 300 ms, the answer is still
        // outstanding when the model goes; sent at once, it is the pause before the next poll that
        // is interrupted.
        rig.gateway.on("GET", statusPath,
                       c.answerPending ? FakeReply::json(body).after(300ms) : FakeReply::json(body));
        // Uses the model without a sheet, so the test alone decides when it is destroyed. The long
        // interval leaves a wide gap between two polls to destroy it in.
        auto model = std::make_unique<ModelPullModel>(*rig.controller, 300ms);
        model->setModelName(QStringLiteral("m"));
        model->startPull();
        if (c.answerPending) {
            // The gateway has recorded the request but holds its answer back, so at this point the
            // poll is waiting for the status.
            ASSERT_TRUE(waitUntil([&] { return countRequests(rig.gateway, "GET", statusPath) >= 1; }));
        } else {
            // The status is shown in the same turn that starts the wait for the next poll.
            ASSERT_TRUE(waitUntil([&] { return model->phase() == ModelPullModel::Phase::downloading; }));
        }
        model.reset();
        // Counted after the model is gone, so requests it sent while alive are included and any
        // increase comes from a poll that outlived it.
        const std::size_t seen = countRequests(rig.gateway, "GET", statusPath);
        // An answer delayed by 300 ms followed by a pause of 300 ms puts the next poll at about
        // 600 ms, so 800 ms are enough to catch it in both cases.
        testsupport::spin(800ms); // past the answer and the next poll's turn
        EXPECT_EQ(countRequests(rig.gateway, "GET", statusPath), seen);
    }
}

// --- Benchmark sheet ---------------------------------------------------------------------------

namespace {
struct BenchmarkTest : ::testing::Test {
    RuntimeFacadeRig rig;
    int dismissed = 0;
    std::unique_ptr<ModelBenchmarkView> sheet;

    void SetUp() override {
        ModelDTO model = wire::fromJson<ModelDTO>(modelJson("m1", "p-ollama", "ollama"));
        // Only the display name is changed. The sheet's title and the request can then be told
        // apart, "Qwen" in the one and the tag "m1-tag" in the other.
        model.displayName = "Qwen";
        sheet = std::make_unique<ModelBenchmarkView>(*rig.controller, model, [this] { ++dismissed; });
        sheet->show();
    }
    // Lays the given keys over a complete successful answer, so a test names only what matters to
    // it: {"ok": false} keeps all the timings and changes just the verdict. The delay holds the
    // answer back to keep the sheet in its running state.
    void answer(Json body, std::chrono::milliseconds delay = 0ms) {
        Json full{{"model_id", "m1-tag"},
                  {"provider_id", "p-ollama"},
                  {"ttft_ms", 250},
                  {"tokens_per_second", 12.345},
                  {"total_tokens", 1234},
                  {"duration_ms", 0},
                  {"ok", true}};
        full.update(body);
        rig.gateway.on("POST", "/api/v2/providers/benchmark", FakeReply::json(full).after(delay));
    }
    void run() { sheet->runButton()->click(); }
    // Meant to be waited on straight after run(). That works because the click marks the model as
    // running before it returns, so an earlier result is not taken for the new one.
    bool settled() const { return !sheet->model().isRunning(); }
};
} // namespace

TEST_F(BenchmarkTest, ReadyThenMeasuredWithTheFormats) {
    EXPECT_EQ(sheet->dismissButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(sheet->runButton()->text(), QStringLiteral("Run Benchmark"));
    EXPECT_TRUE(sheet->introduction()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->modelNameLabel()->text(), QStringLiteral("Qwen"));
    answer(Json::object());
    run();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    const auto* request = findRequest(rig.gateway, "POST", "/api/v2/providers/benchmark");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->json(),
              (Json{{"provider_id", "p-ollama"},
                    {"model_id", "m1-tag"},
                    {"prompt", "Write a short Python function that returns Fibonacci numbers."}}));
    EXPECT_EQ(sheet->metricValue(QStringLiteral("Time To First Token"))->text(), QStringLiteral("250 ms"));
    // One decimal is kept, so 12.345 becomes 12.3.
    EXPECT_EQ(sheet->metricValue(QStringLiteral("Tokens Per Second"))->text(), QStringLiteral("12.3 TPS"));
    EXPECT_EQ(sheet->metricValue(QStringLiteral("Total Tokens"))->text(), QStringLiteral("1234"));
    // A duration of zero is a measured value and is shown as such, not left blank.
    EXPECT_EQ(sheet->metricValue(QStringLiteral("Total Duration"))->text(), QStringLiteral("0 ms"));
    EXPECT_EQ(sheet->dismissButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(sheet->runButton()->text(), QStringLiteral("Run Again"));

    // The rate arrives as a whole number this time and still gets its decimal, "0.0 TPS".
    answer(Json{{"tokens_per_second", 0}});
    run();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(sheet->metricValue(QStringLiteral("Tokens Per Second"))->text(), QStringLiteral("0.0 TPS"));
    sheet->dismissButton()->click();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(BenchmarkTest, OkFalseIsAFailure) {
    struct Case {
        Json body;
        const char* description;
    };
    // The first case carries its own error text and shows it. The second has none, so the sheet
    // falls back to a general text.
    const Case cases[] = {{Json{{"ok", false}, {"error", "model not loaded"}}, "model not loaded"},
                          {Json{{"ok", false}}, "Benchmark failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        answer(c.body);
        run();
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        EXPECT_TRUE(sheet->failureBlock()->isVisibleTo(sheet.get()));
        // The answer still contains all the timings from the defaults, yet none of them may be
        // shown once ok is false.
        EXPECT_FALSE(sheet->resultGrid()->isVisibleTo(sheet.get()));
        EXPECT_EQ(sheet->failureBlock()->titleLabel()->text(), QStringLiteral("Benchmark Failed"));
        EXPECT_EQ(sheet->failureBlock()->descriptionLabel()->text(), QString::fromLatin1(c.description));
    }
}

TEST_F(BenchmarkTest, RunAgainClearsTheFailureAtOnce) {
    // Here the request itself fails, unlike an answer with ok false. The sheet shows the gateway's
    // detail in the same block.
    rig.gateway.on("POST", "/api/v2/providers/benchmark", FakeReply::detail(502, "upstream down"));
    run();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(sheet->failureBlock()->descriptionLabel()->text(), QStringLiteral("upstream down"));
    EXPECT_EQ(sheet->dismissButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(sheet->runButton()->text(), QStringLiteral("Run Again"));
    // The 200 ms keep the second run going while the checks below look at the sheet. With an
    // immediate answer the running panel might be gone before they are done.
    answer(Json::object(), 200ms);
    run();
    EXPECT_FALSE(sheet->failureBlock()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->runningPanel()->isVisibleTo(sheet.get()));
    // The sheet has been run before, so the button keeps saying "Close" during the second run and
    // does not go back to "Cancel".
    EXPECT_EQ(sheet->dismissButton()->text(), QStringLiteral("Close"));
    EXPECT_FALSE(sheet->runButton()->isVisibleTo(sheet.get()));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_TRUE(sheet->resultGrid()->isVisibleTo(sheet.get()));
}

TEST_F(StudioTest, UnchangedPublicationsKeepTheGridsAsTheyAre) {
    serveDefault();
    open();
    int resets = 0;
    QObject::connect(&view->providerRows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(view->groups()[0].rows, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QWidget* firstSection = view->groups()[0].section;
    // Publishes a state in which the providers and models are the same as before. A view that
    // rebuilt its grids on every publication would reset both row models here, losing the
    // selection and the scroll position.
    rig.controller->setGatewayStatus(QStringLiteral("Online"));
    EXPECT_EQ(resets, 0);
    // A new model list in the same groups renews the rows, not the sections.
    rig.controller->updateState(
        [](RuntimeState& s) { s.provider.availableModels[0].displayName = "Renamed"; });
    // Exactly one reset: the model rows of the changed group. The provider rows, which feed the
    // same counter, must not have been reset along with them.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(view->groups()[0].section, firstSection);
    EXPECT_EQ(view->groups()[0].rows->row(0).displayName, "Renamed");
}

TEST(CardHoverFade, BorderFadesInAndOutOverATwoTenthSecond) {
    AdaptiveCardGrid grid;
    CardHoverFader fader(&grid);
    fader.setHoveredRow(2);
    // Read directly after the hover begins. A level under one half shows that the border starts to
    // fade instead of appearing at once, and the checks after -1 do the same for the way back.
    EXPECT_LT(fader.level(2), 0.5);
    EXPECT_TRUE(waitUntil([&] { return fader.level(2) == 1.0; }, 30s));
    // Row -1 stands for no card being hovered, which starts the fade-out of row 2.
    fader.setHoveredRow(-1);
    EXPECT_GT(fader.level(2), 0.5);
    EXPECT_TRUE(waitUntil([&] { return fader.level(2) == 0.0; }, 30s));
    // A row that was never hovered has the level 0, so the caller need not ask first whether it is
    // known.
    EXPECT_EQ(fader.level(5), 0.0);
}

// Tab reaches a group's model cards and rings the current one; the arrows
// walk them and the menu key or Shift+F10 offers the card's buttons, whose
// first (Return) opens the benchmark of that model.
// Card heights are kept between layouts; a larger application font lays both
// grids out again at the heights the new font gives.
TEST_F(StudioTest, AFontChangeLaysTheCardsOutAgain) {
    serveDefault();
    open();
    ASSERT_TRUE(waitUntil([&] { return view->groups().size() == 2; }));
    // Grid and height are functions, so each check asks again: the grid is looked up in the
    // current group and the height is worked out under the font in force at that moment.
    struct Case {
        const char* name;
        std::function<AdaptiveCardGrid*()> grid;
        std::function<int()> height;
    };
    const std::vector<Case> cases = {
        {"provider", [&] { return view->providerGrid(); }, &ModelStudioCardLayout::providerCardHeight},
        {"model", [&] { return view->groups()[0].grid; }, &ModelStudioCardLayout::modelCardHeight},
    };
    auto cardHeight = [](AdaptiveCardGrid* grid) { return grid->cardRect(grid->model()->index(0, 0)).height(); };
    std::vector<int> before;
    for (const Case& c : cases) {
        // The first layout may still be pending, so the old heights are noted only once the grid
        // really uses them. Otherwise the comparison after the font change would start from a
        // wrong value.
        ASSERT_TRUE(waitUntil([&] { return cardHeight(c.grid()) == c.height(); })) << c.name;
        before.push_back(c.height());
    }

    const QFont original = QApplication::font();
    // Puts the application font back when the test leaves early through a failed assertion. The
    // font belongs to the whole process, so later tests would otherwise be laid out with the large
    // one.
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{original};
    QFont larger = original;
    // Qt reports a point size of -1 for a font that was set in pixels, and doubling that would be
    // useless. In that case 10 is taken instead, which gives 20.
    larger.setPointSizeF((original.pointSizeF() > 0 ? original.pointSizeF() : 10.0) * 2);
    QApplication::setFont(larger);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The computed height follows the font at once, while the grid takes it over in a later
        // layout, so only the second check waits.
        EXPECT_GT(c.height(), before[i]) << c.name;
        EXPECT_TRUE(waitUntil([&] { return cardHeight(c.grid()) == c.height(); }))
            << c.name << ": " << cardHeight(c.grid()) << " instead of " << c.height();
    }
    QApplication::setFont(original);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Going back must give the exact old heights, which shows that the grids do not simply
        // keep the largest height they have seen.
        EXPECT_TRUE(waitUntil([&] { return cardHeight(cases[i].grid()) == before[i]; })) << cases[i].name;
    }
}

TEST_F(StudioTest, TheModelsFromTheKeyboard) {
    serve(Json::array({providerJson("p-ollama", "Local Ollama", "ollama")}),
          Json::array({modelJson("m1", "p-ollama", "ollama"), modelJson("m2", "p-ollama", "ollama")}));
    open();
    ASSERT_TRUE(waitUntil([&] { return view->groups().size() == 1 && view->groups()[0].rows->rowCount() == 2; }));
    QListView* grid = view->groups()[0].grid;
    ASSERT_TRUE(testsupport::tabReaches(grid));
    testsupport::walkRowsAndMenus(grid, {"Benchmark"});
    // The keyboard steps below act on the current card, and they count on the walk having ended on
    // the second one.
    const std::string second = view->groups()[0].rows->row(1).id;
    QTest::keyClick(grid, Qt::Key_Menu);
    ASSERT_NE(testsupport::shownPopupMenu(), nullptr);
    // Return is pressed without any arrow key first, so the menu has to open with its first entry
    // already selected.
    QTest::keyClick(testsupport::shownPopupMenu(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view->model().benchmarkModel().has_value(); }));
    EXPECT_EQ(view->model().benchmarkModel()->id, second);
}

// Tab reaches the provider cards and rings the current one; the arrows walk
// them and the menu key or Shift+F10 offers the buttons that card shows, in
// their order (Return takes the first: Edit Provider). The menu acts on the
// provider it was opened for, wherever a refresh moves that card meanwhile.
TEST_F(StudioTest, TheProvidersFromTheKeyboard) {
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    // The managed provider comes first and the Ollama one second, so the two rows offer different
    // menus: the first lacks both pull and delete, the second has all five entries.
    Json managed = providerJson("p-openai", "OpenAI", "openai");
    managed["is_system_managed"] = true;
    serve(Json::array({managed, providerJson("p-ollama", "Local Ollama", "ollama")}), Json::array());
    std::optional<ProviderDTO> edited;
    view = std::make_unique<ModelStudioView>(*rig.controller, nullptr,
                                             [&](QWidget* parent, const std::optional<ProviderDTO>& existing,
                                                 ProviderRepository&, std::function<void()>,
                                                 std::function<void()>) {
                                                 edited = existing;
                                                 return new QDialog(parent);
                                             });
    view->resize(1100, 800);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !refreshing() && view->providerRows().rowCount() == 2; }));
    QListView* grid = view->providerGrid();
    ASSERT_TRUE(testsupport::tabReaches(grid));
    // These are the entries of the second card, the Ollama provider on a master.
    testsupport::walkRowsAndMenus(
        grid, {"Edit Provider", "Test Connection", "Sync Models", "Pull Model", "Delete Provider"});
    QTest::keyClick(grid, Qt::Key_Menu);
    ASSERT_NE(testsupport::shownPopupMenu(), nullptr);
    QTest::keyClick(testsupport::shownPopupMenu(), Qt::Key_Return);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->id, "p-ollama");
    ASSERT_TRUE(waitUntil([&] { return view->providerFormDialog() != nullptr; }));
    // The form is closed and waited for, because an open dialog would keep the focus from the grid
    // that the next steps send keys to.
    view->providerFormDialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return view->providerFormDialog() == nullptr; }));

    // A managed provider on a Master: no pull (not ollama) and no delete.
    grid->setFocus(Qt::TabFocusReason);
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
    // The extra parentheses keep the commas of the list from being read as separate arguments of
    // the macro.
    EXPECT_EQ(testsupport::menuTexts(testsupport::shownPopupMenu()),
              (QStringList{"Edit Provider", "Test Connection", "Sync Models"}));
    testsupport::closePopups();

    // The menu of the second card stays with its provider when a refresh
    // puts another one in its place.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QTest::keyClick(grid, Qt::Key_Menu);
    QMenu* menu = testsupport::shownPopupMenu();
    ASSERT_NE(menu, nullptr);
    // Reverses the published list while the menu is open, so that row 1 now holds p-openai. A menu
    // that remembered only its row would go on to act on that provider.
    rig.controller->updateState(
        [](RuntimeState& s) { std::reverse(s.provider.providers.begin(), s.provider.providers.end()); });
    ASSERT_EQ(view->providerRows().row(1).id, "p-openai");
    // The last entry is "Delete Provider". It only opens the question, so the result can be read
    // from the confirmation without deleting anything.
    menu->actions().back()->trigger();
    ASSERT_TRUE(view->model().deleteProviderConfirmation().has_value());
    EXPECT_EQ(view->model().deleteProviderConfirmation()->id, "p-ollama");
    testsupport::closePopups();
}

// The header's buttons show which of them has the keyboard focus.
TEST_F(StudioTest, HeaderButtonsShowTheKeyboardFocus) {
    serveDefault();
    // With a provider form to open, so "Add Provider" is enabled.
    view = std::make_unique<ModelStudioView>(*rig.controller, nullptr,
                                             [](QWidget*, const std::optional<ProviderDTO>&,
                                                ProviderRepository&, std::function<void()>,
                                                std::function<void()>) -> QDialog* { return nullptr; });
    view->resize(1100, 800);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !refreshing() && view->providerRows().rowCount() > 0; }));
    for (QPushButton* button : {view->addProviderButton(), view->refreshAllButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        // A disabled button cannot take the keyboard focus, so this would otherwise show up as a
        // missing focus mark.
        ASSERT_TRUE(button->isEnabled());
        EXPECT_TRUE(testsupport::showsItsFocus(button));
    }
}
