// Agent synchronisation and saving against the fake gateway and a real store
// in a temporary folder.

#include "runtime/AgentRepository.h"
#include "gateway/GatewayCoding.h"
#include "gateway/GatewayTransportError.h"
#include "gateway/GatewayUrlError.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/StoreValue.h"
#include "support/GatewayClientFixture.h"
#include "support/RefusedChange.h"
#include "support/StoreConnection.h"

#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

using testsupport::FakeGateway;
using testsupport::FakeReply;
using testsupport::runTask;

namespace {
const QUuid kA = QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000a"));
const QUuid kB = QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000b"));
const QUuid kKept = QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000d"));
const QUuid kNew = QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000e"));

AgentDTO agentDoc(const std::string& id, const std::string& name, const std::string& engine = "antigravity") {
    AgentDTO d;
    d.id = id;
    d.name = name;
    d.engine = engine;
    d.modelId = "model-1";
    d.securityPolicy = "read_only";
    d.allowMcp = true;
    d.mcpServerIds = {"m1"};
    d.createdAt = "2026-01-01T00:00:00Z";
    d.updatedAt = "2026-01-01T00:00:00Z";
    return d;
}

Json agentsReply(const std::vector<AgentDTO>& agents) {
    Json list = Json::array();
    for (const auto& a : agents) {
        list.push_back(gatewaycoding::Codec<AgentDTO>::encode(a));
    }
    return Json{{"agents", list}};
}

std::string text(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toStdString(); }

class AgentRepositoryTest : public testsupport::GatewayClientFixture {
protected:
    void SetUp() override {
        GatewayClientFixture::SetUp();
        reopen();
        agents = std::make_unique<AgentNetworkClient>(*client);
        repo = std::make_unique<AgentRepository>(*agents);
    }
    void reopen() {
        container.reset();
        container = std::make_unique<ModelContainer>(storeDir.path());
    }
    ModelContext& context() { return container->mainContext(); }

    std::shared_ptr<PallexAgent> addLocal(const QUuid& id, const std::string& name) {
        auto agent = std::make_shared<PallexAgent>();
        agent->setId(id);
        agent->setName(name);
        agent->setIdentityEmoji(std::string("*"));
        agent->setWorkspacePath(std::string("/ws"));
        context().insert(agent);
        context().save();
        return agent;
    }
    std::shared_ptr<PallexAgent> stored(const QUuid& id) {
        const auto found = context().fetch<PallexAgent>(
            FetchDescriptor<PallexAgent>(Predicate::equal("id", storevalue::fromUuid(id))));
        return found.empty() ? nullptr : found.front();
    }
    // Makes every later write of an agent row fail, through a connection of its own.
    void refuseAgentWrites() {
        SQLite::Database db(container->filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON PallexAgent BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        db.exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON PallexAgent BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }

    QTemporaryDir storeDir;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<AgentNetworkClient> agents;
    std::unique_ptr<AgentRepository> repo;
};
} // namespace

TEST_F(AgentRepositoryTest, SyncUpdatesCreatesAndKeepsInTheGatewaysOrder) {
    addLocal(kA, "Local A");
    addLocal(kB, "Local B");
    addLocal(kKept, "Kept");
    AgentDTO repeated = agentDoc(text(kNew), "New, second listing", "weird-engine");
    gateway.on("GET", "/api/v2/agents",
               FakeReply::json(agentsReply({agentDoc(text(kA), "Gateway A"), agentDoc("planner", "Not a UUID"),
                                            agentDoc(text(kNew), "New", "weird-engine"),
                                            agentDoc(QString::fromStdString(text(kB)).toUpper().toStdString(), "Gateway B"),
                                            repeated})));

    const auto synced = runTask(repo->syncAgents(context()));

    ASSERT_EQ(synced.size(), 4u);
    EXPECT_EQ(synced[0]->id(), kA);
    EXPECT_EQ(synced[1]->id(), kNew);
    EXPECT_EQ(synced[2]->id(), kB);
    EXPECT_EQ(synced[3], synced[1]); // one record for the repeated id, listed where it came
    EXPECT_FALSE(context().hasChanges());

    reopen();
    EXPECT_EQ(context().fetchCount<PallexAgent>(), 4); // A, B, kept, new: nothing deleted, no duplicate
    EXPECT_EQ(stored(kA)->name(), "Gateway A");
    EXPECT_EQ(stored(kA)->identityEmoji(), std::nullopt); // absent in the document clears it
    EXPECT_EQ(stored(kA)->workspacePath(), std::nullopt);
    EXPECT_EQ(stored(kA)->mcpServerIds(), std::vector<std::string>{"m1"});
    EXPECT_TRUE(stored(kA)->allowMCP());
    EXPECT_EQ(stored(kB)->name(), "Gateway B");
    EXPECT_EQ(stored(kKept)->name(), "Kept");
    EXPECT_EQ(stored(kKept)->identityEmoji(), std::optional<std::string>("*"));
    EXPECT_EQ(stored(kNew)->name(), "New, second listing");
    EXPECT_EQ(stored(kNew)->engineRawValue(), "weird-engine");
}

// A listing of thousands (a reply large enough to be decoded off the main
// thread) is written in parts, one save each, with turns of the event loop
// between them; once it ends every agent is stored with the gateway's values,
// in the gateway's order, and an id listed again in a later part lands in the
// record made for its first listing.
TEST_F(AgentRepositoryTest, LongListingIsSavedInPartsAndEndsWhole) {
    const auto idOf = [](std::size_t i) {
        return QUuid::fromString(
            QStringLiteral("6f1c2a3b-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
    };
    const std::size_t count = 2 * AgentRepository::kAgentsPerSave + 17;
    for (std::size_t i = 0; i < count; i += 2) {
        addLocal(idOf(i), "Local " + std::to_string(i));
    }
    std::vector<AgentDTO> docs;
    for (std::size_t i = 0; i < count; ++i) {
        docs.push_back(agentDoc(text(idOf(i)), "Gateway agent " + std::to_string(i)));
    }
    docs.push_back(agentDoc(text(idOf(3)), "Gateway agent 3, listed again"));
    const Json reply = agentsReply(docs);
    ASSERT_GE(reply.dump().size(), std::size_t(64 * 1024));
    gateway.on("GET", "/api/v2/agents", FakeReply::json(reply));

    int saves = 0;
    QObject::connect(&context(), &ModelContext::didSave, [&saves] { ++saves; });
    int turns = 0; // turns of the event loop while the sync wrote
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { turns += saves > 0 ? 1 : 0; });
    ticker.start();
    const auto synced = runTask(repo->syncAgents(context()));
    ticker.stop();

    EXPECT_EQ(saves, 3);
    EXPECT_GE(turns, 2);
    ASSERT_EQ(synced.size(), count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(synced[i]->id(), idOf(i));
    }
    EXPECT_EQ(synced[count], synced[3]);
    EXPECT_FALSE(context().hasChanges());

    reopen();
    EXPECT_EQ(context().fetchCount<PallexAgent>(), static_cast<std::int64_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto agent = stored(idOf(i));
        ASSERT_NE(agent, nullptr) << i;
        EXPECT_EQ(agent->name(),
                  i == 3 ? "Gateway agent 3, listed again" : "Gateway agent " + std::to_string(i));
    }
}

TEST_F(AgentRepositoryTest, CreateTakesTheGatewaysIdAndUpdateSendsIt) {
    const QUuid gatewayId = QUuid::fromString(QStringLiteral("0a0b0c0d-1111-4222-8333-abcdefabcdef"));
    gateway.on("POST", "/api/v2/agents", FakeReply::json(gatewaycoding::Codec<AgentDTO>::encode(
                                             agentDoc(text(gatewayId), "Created")), 201));
    auto draft = std::make_shared<PallexAgent>();
    draft->setName("Draft");
    const QUuid draftId = draft->id();

    auto saved = runTask(repo->saveAgent(draft, true, context()));
    EXPECT_EQ(saved->id(), gatewayId);
    const Json config = gateway.lastRequest().json();
    EXPECT_EQ(config.size(), 20u);
    EXPECT_FALSE(config.contains("id"));
    EXPECT_EQ(config.at("name"), "Draft");
    EXPECT_TRUE(config.at("identity_emoji").is_null());
    EXPECT_TRUE(config.at("memory_path").is_null());
    EXPECT_TRUE(config.at("workspace_path").is_null());

    // The id goes back in the gateway's own form: lower case.
    const std::string sent = text(gatewayId);
    gateway.on("PUT", QByteArray("/api/v2/agents/") + sent.c_str(),
               FakeReply::json(gatewaycoding::Codec<AgentDTO>::encode(agentDoc("ignored", "Renamed"))));
    saved->setName("Renamed");
    runTask(repo->saveAgent(saved, false, context()));
    EXPECT_EQ(gateway.lastRequest().method, "PUT");
    EXPECT_EQ(gateway.lastRequest().path(), QString::fromStdString("/api/v2/agents/" + sent));

    reopen();
    EXPECT_EQ(stored(draftId), nullptr);
    ASSERT_NE(stored(gatewayId), nullptr);
    EXPECT_EQ(stored(gatewayId)->name(), "Renamed");
}

TEST_F(AgentRepositoryTest, CreatedIdThatIsNotAUuidLeavesTheStoreAlone) {
    gateway.on("POST", "/api/v2/agents",
               FakeReply::json(gatewaycoding::Codec<AgentDTO>::encode(agentDoc("planner", "Created"))));
    auto draft = std::make_shared<PallexAgent>();
    try {
        runTask(repo->saveAgent(draft, true, context()));
        ADD_FAILURE() << "saved";
    } catch (const GatewayUrlError& e) {
        EXPECT_EQ(e.code(), GatewayUrlError::Code::cannotParseResponse);
    }
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(context().fetchCount<PallexAgent>(), 0);
}

TEST_F(AgentRepositoryTest, FailedSaveLeavesTheStoreAsItWasAndNothingPending) {
    addLocal(kA, "Local A");
    refuseAgentWrites();

    // A synchronisation that updates one record and creates another.
    gateway.on("GET", "/api/v2/agents",
               FakeReply::json(agentsReply({agentDoc(text(kA), "Gateway A"), agentDoc(text(kNew), "New")})));
    EXPECT_THROW(runTask(repo->syncAgents(context())), StoreError);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(stored(kA)->name(), "Local A");
    EXPECT_EQ(stored(kNew), nullptr);

    // A new agent whose local save fails.
    const QUuid gatewayId = QUuid::fromString(QStringLiteral("0a0b0c0d-1111-4222-8333-abcdefabcdef"));
    gateway.on("POST", "/api/v2/agents",
               FakeReply::json(gatewaycoding::Codec<AgentDTO>::encode(agentDoc(text(gatewayId), "Created"))));
    EXPECT_THROW(runTask(repo->saveAgent(std::make_shared<PallexAgent>(), true, context())), StoreError);
    EXPECT_FALSE(context().hasChanges());

    // An update whose local save fails: the record reads its saved row again.
    auto a = stored(kA);
    gateway.on("PUT", QByteArray("/api/v2/agents/") + QByteArray::fromStdString(text(kA)),
               FakeReply::json(gatewaycoding::Codec<AgentDTO>::encode(agentDoc(text(kA), "Gateway A"))));
    EXPECT_THROW(runTask(repo->saveAgent(a, false, context())), StoreError);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(a->name(), "Local A");

    reopen();
    EXPECT_EQ(context().fetchCount<PallexAgent>(), 1);
    EXPECT_EQ(stored(kA)->name(), "Local A");
}

// A synchronisation whose records the store refuses fails, and takes back
// only its own changes: an edit made elsewhere in the window stays and lands.
TEST_F(AgentRepositoryTest, AFailingSyncKeepsAnUnrelatedUnsavedEdit) {
    auto session = std::make_shared<AgentSession>();
    session->setTitle(std::string("before"));
    context().insert(session);
    context().save();
    refuseAgentWrites();
    session->setTitle(std::string("edited, not saved yet"));

    gateway.on("GET", "/api/v2/agents", FakeReply::json(agentsReply({agentDoc(text(kNew), "New")})));
    EXPECT_THROW(runTask(repo->syncAgents(context())), StoreError);
    EXPECT_EQ(session->title(), std::optional<std::string>("edited, not saved yet"));
    EXPECT_EQ(stored(kNew), nullptr);
    EXPECT_FALSE(context().hasChanges()) << "nothing that can never be written stays pending";

    reopen();
    const auto sessions = context().fetch<AgentSession>();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front()->title(), std::optional<std::string>("edited, not saved yet"));
}

// A synchronisation whose save also meets another screen's change that the
// store refuses for good lands whole: that change alone goes back, and the
// synchronisation neither fails nor takes back its own records.
TEST_F(AgentRepositoryTest, AnotherScreensRefusedChangeDoesNotFailTheSync) {
    addLocal(kA, "Local A");
    const auto refused = testsupport::pendRefusedChange(context());
    gateway.on("GET", "/api/v2/agents",
               FakeReply::json(agentsReply({agentDoc(text(kA), "Gateway A"), agentDoc(text(kNew), "New")})));

    std::vector<std::shared_ptr<PallexAgent>> synced;
    ASSERT_NO_THROW(synced = runTask(repo->syncAgents(context())));
    EXPECT_EQ(synced.size(), 2u);
    EXPECT_TRUE(context().refusal(*refused));
    EXPECT_FALSE(context().hasChanges());

    reopen();
    ASSERT_TRUE(stored(kA));
    EXPECT_EQ(stored(kA)->name(), "Gateway A");
    ASSERT_TRUE(stored(kNew));
    EXPECT_EQ(stored(kNew)->name(), "New");
}

// A refusal keeps the record; only a 404 (the gateway no longer has the
// agent) lets it go here too.
TEST_F(AgentRepositoryTest, GatewayRefusalOfDeleteKeepsTheRecord) {
    auto a = addLocal(kA, "Local A");
    for (const auto& [status, detail] :
         {std::pair{403, "Not allowed"}, std::pair{500, "Database is locked"}}) {
        SCOPED_TRACE(status);
        gateway.on("DELETE", QByteArray("/api/v2/agents/") + QByteArray::fromStdString(text(kA)),
                   FakeReply::detail(status, detail));
        try {
            runTask(repo->deleteAgent(a, context(), *prefs));
            ADD_FAILURE() << "deleted";
        } catch (const GatewayTransportError& e) {
            EXPECT_EQ(std::string(e.what()), detail);
        }
        EXPECT_NE(stored(kA), nullptr);
    }

    gateway.on("DELETE", QByteArray("/api/v2/agents/") + QByteArray::fromStdString(text(kA)),
               FakeReply::json(Json{{"status", "deleted"}}));
    runTask(repo->deleteAgent(a, context(), *prefs));
    reopen();
    EXPECT_EQ(stored(kA), nullptr);
}

// A 404 lets the record go only when the gateway itself said it (its error
// document) and its agent list, fetched again, no longer holds the id; a
// server that answers 404 to everything, or a gateway that still lists the
// agent, fails the deletion with the 404's text and keeps the record.
TEST_F(AgentRepositoryTest, A404DeletesHereOnlyWhenTheGatewaySaysSoAndNoLongerListsIt) {
    struct Case {
        const char* name;
        FakeReply deleteReply;
        std::optional<FakeReply> listReply; // none: the list is not asked for
        const char* error;                  // empty: the record goes
    };
    const FakeReply withoutA = FakeReply::json(agentsReply({agentDoc(text(kB), "Other")}));
    const FakeReply withA = FakeReply::json(agentsReply({agentDoc(text(kA), "Local A")}));
    const Case cases[] = {
        {"the gateway's 404, no longer listed", FakeReply::detail(404, "Agent not found"), withoutA, ""},
        {"the gateway's 404, still listed", FakeReply::detail(404, "Agent not found"), withA, "Agent not found"},
        {"the gateway's 404, the list fails", FakeReply::detail(404, "Agent not found"),
         FakeReply::detail(404, "Not Found"), "Agent not found"},
        {"a page of another server", FakeReply::raw("<h1>Not Found</h1>", 404, "text/html"), std::nullopt,
         "Request failed with status 404"},
        {"an empty 404", FakeReply::empty(404), std::nullopt, "Request failed with status 404"},
        {"another JSON body", FakeReply::json(Json{{"error", "not found"}}, 404), std::nullopt,
         "Request failed with status 404"},
    };
    const QByteArray path = QByteArray("/api/v2/agents/") + QByteArray::fromStdString(text(kA));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = addLocal(kA, "Local A");
        gateway.clearRequests();
        gateway.on("DELETE", path, c.deleteReply);
        // Without a listing of its own, the list answers with the agent, so
        // that a deletion that looked at it would keep the record too.
        gateway.on("GET", "/api/v2/agents", c.listReply.value_or(withA));
        std::string error;
        try {
            runTask(repo->deleteAgent(a, context(), *prefs));
        } catch (const GatewayTransportError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        int listings = 0;
        for (const auto& r : gateway.requests()) {
            listings += r.method == "GET" && r.path() == "/api/v2/agents";
        }
        EXPECT_EQ(listings, c.listReply ? 1 : 0);
        reopen();
        EXPECT_EQ(stored(kA) != nullptr, !std::string(c.error).empty());
        if (auto kept = stored(kA)) {
            context().remove(kept);
            context().save();
        }
    }
}

// A gateway that issues lower-case ids and compares them as text: an agent it
// listed can be edited and deleted (the id goes back as it came).
TEST_F(AgentRepositoryTest, AnAgentOfALowerCaseGatewayCanBeEditedAndDeleted) {
    gateway.setLowerCaseIds(true);
    const std::string id = text(kA); // lower case, as the gateway wrote it
    gateway.on("GET", "/api/v2/agents", FakeReply::json(agentsReply({agentDoc(id, "Gateway A")})));
    const auto synced = runTask(repo->syncAgents(context()));
    ASSERT_EQ(synced.size(), 1u);
    auto a = synced.front();

    gateway.on("PUT", QByteArray("/api/v2/agents/") + QByteArray::fromStdString(id),
               FakeReply::json(gatewaycoding::Codec<AgentDTO>::encode(agentDoc(id, "Renamed"))));
    a->setName("Renamed");
    runTask(repo->saveAgent(a, false, context()));
    EXPECT_EQ(FakeGateway::upperCaseId(gateway.lastRequest()), QString());
    EXPECT_EQ(stored(kA)->name(), "Renamed");

    gateway.on("DELETE", QByteArray("/api/v2/agents/") + QByteArray::fromStdString(id),
               FakeReply::json(Json{{"status", "deleted"}}));
    runTask(repo->deleteAgent(a, context(), *prefs));
    reopen();
    EXPECT_EQ(stored(kA), nullptr);
}

// The repository (with its client), or the store, goes while a long sync
// waits between two parts. The sync needs only the store after the listing:
// without the repository it goes on to the end; without the store it stops
// with a store error. Nothing touches what is gone (the sanitizer run sees
// any use).
TEST_F(AgentRepositoryTest, SyncWaitingBetweenPartsOutlivesItsRepositoryAndStopsWithoutItsStore) {
    struct Case {
        const char* name;
        bool storeGoes; // else the repository and its client go
    };
    const std::size_t count = 2 * AgentRepository::kAgentsPerSave + 1;
    std::vector<AgentDTO> docs;
    for (std::size_t i = 0; i < count; ++i) {
        const QUuid id = QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        docs.push_back(agentDoc(text(id), "Gateway agent " + std::to_string(i)));
    }
    gateway.on("GET", "/api/v2/agents", FakeReply::json(agentsReply(docs)));
    for (const Case c : {Case{"the repository goes", false}, Case{"the store goes", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        container = std::make_unique<ModelContainer>(fresh.path());
        agents = std::make_unique<AgentNetworkClient>(*client);
        repo = std::make_unique<AgentRepository>(*agents);
        bool gone = false;
        // The first part's save comes right before the wait for the next part.
        QObject::connect(&context(), &ModelContext::didSave, [&, c] {
            if (std::exchange(gone, true)) {
                return;
            }
            if (c.storeGoes) {
                QTimer::singleShot(0, [this] { container.reset(); });
            } else {
                repo.reset();
                agents.reset();
            }
        });
        const std::exception_ptr failure = testsupport::failureOf(repo->syncAgents(context()));
        ASSERT_TRUE(gone);
        if (c.storeGoes) {
            EXPECT_FALSE(container);
            EXPECT_TRUE(testsupport::errorOf<StoreError>(failure).has_value());
        } else {
            EXPECT_FALSE(failure);
            EXPECT_EQ(context().fetchCount<PallexAgent>(), static_cast<std::int64_t>(count));
        }
        container.reset();
    }
}
