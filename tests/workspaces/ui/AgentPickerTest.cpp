// The agent picker and the session start: which agents it offers, the body
// POST sessions carries, one start per double click, and a refusal that
// leaves nothing behind.

#include "gateway/GatewayUuid.h"
#include "store/AgentSession.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "workspaces/ui/AgentPickerSheet.h"
#include "workspaces/ui/SessionTexts.h"
#include "workspaces/ui/WorkspaceDetailView.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <functional>

#include "SessionsUiFixture.h"
#include "support/ListKeyboardCheck.h"
#include "support/RefusedChange.h"
#include "support/StoreConnection.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
Json createdSession(const std::string& id = "s") {
    return Json{{"id", id},
                {"status", "running"},
                {"created_at", "2026-12-01T08:00:00Z"},
                {"updated_at", "2026-12-01T08:00:00Z"}};
}

std::size_t postCount(const RuntimeFacadeRig& rig) {
    std::size_t n = 0;
    for (const auto& r : rig.facadeRequests()) {
        n += (r.method == "POST" && r.rawPath == "/api/v2/sessions") ? 1 : 0;
    }
    return n;
}

AgentPickerModel::SessionCreated ignore() {
    return [](const std::shared_ptr<AgentSession>&) {};
}
} // namespace

TEST(AgentPicker, NoAgentsFoundWithNoneOrOnlyOpenclawAgents) {
    struct Case {
        std::vector<const char*> engines;
        std::size_t rows;
    };
    const Case cases[] = {{{}, 0},
                          {{"openclaw"}, 0},
                          {{"openclaw", "openclaw"}, 0},
                          {{"openclaw", "claude_agent_sdk", "something"}, 2}};
    for (const Case& c : cases) {
        SessionsUiFixture f;
        int i = 0;
        for (const char* engine : c.engines) {
            f.addAgent("Agent " + std::to_string(i++), engine);
        }
        AgentPickerSheet sheet(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                               ignore());
        EXPECT_EQ(sheet.rows().size(), c.rows);
        if (c.rows == 0) {
            EXPECT_EQ(sheet.currentBody(), sheet.emptyState());
            auto* empty = static_cast<EmptyStateView*>(sheet.emptyState());
            EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("No Agents Found"));
            EXPECT_EQ(empty->descriptionLabel()->text(),
                      QStringLiteral("Go to the Agents tab to create an agent first."));
            EXPECT_EQ(empty->actionButton(), nullptr);
        } else {
            EXPECT_NE(sheet.currentBody(), sheet.emptyState());
        }
    }
}

TEST(AgentPicker, RuntimeLabels) {
    EXPECT_EQ(AgentPickerModel::runtimeLabel("openclaw"), QStringLiteral("Claude Agent SDK"));
    EXPECT_EQ(AgentPickerModel::runtimeLabel("claude_agent_sdk"), QStringLiteral("Claude Agent SDK"));
    EXPECT_EQ(AgentPickerModel::runtimeLabel("antigravity"), QStringLiteral("Antigravity SDK"));
    EXPECT_EQ(AgentPickerModel::runtimeLabel("other"), QStringLiteral("Antigravity SDK"));
}

TEST(AgentPicker, SessionContextAsRecordedByTheGateway) {
    struct Case {
        const char* name;
        std::function<void(PallexAgent&)> setUp;
        std::function<void(const Json& body)> check;
    };
    const auto list = [](std::initializer_list<const char*> items) {
        Json j = Json::array();
        for (const char* s : items) {
            j.push_back(s);
        }
        return j;
    };
    const std::vector<Case> cases = {
        {"no slash", [](PallexAgent& a) { a.setModelRawValue("gemini-3.5-flash"); },
         [](const Json& b) {
             EXPECT_EQ(b["provider_id"], "gemini-3.5-flash");
             EXPECT_EQ(b["model_id"], "gemini-3.5-flash");
         }},
        {"one slash", [](PallexAgent& a) { a.setModelRawValue("openai/gpt-4o"); },
         [](const Json& b) {
             EXPECT_EQ(b["provider_id"], "openai");
             EXPECT_EQ(b["model_id"], "gpt-4o");
         }},
        {"two slashes", [](PallexAgent& a) { a.setModelRawValue("openrouter/meta/llama-3"); },
         [](const Json& b) {
             EXPECT_EQ(b["provider_id"], "openrouter");
             EXPECT_EQ(b["model_id"], "meta/llama-3");
         }},
        {"empty model", [](PallexAgent& a) { a.setModelRawValue(""); },
         [](const Json& b) {
             EXPECT_EQ(b["provider_id"], "");
             EXPECT_EQ(b["model_id"], "");
         }},
        {"MCP on",
         [](PallexAgent& a) {
             a.setAllowMCP(true);
             a.setMcpAllowedTools(std::vector<std::string>{"read_file"});
             a.setMcpServerIds({"fs"});
         },
         [&](const Json& b) {
             EXPECT_EQ(b["permission_policy"]["allowed_tools"], list({"read_file"}));
             EXPECT_EQ(b["mcp_server_ids"], list({"fs"}));
         }},
        {"MCP on, no allowed tools stored",
         [](PallexAgent& a) {
             a.setAllowMCP(true);
             a.setMcpAllowedTools(std::nullopt);
         },
         [&](const Json& b) { EXPECT_EQ(b["permission_policy"]["allowed_tools"], Json::array()); }},
        {"MCP off",
         [](PallexAgent& a) {
             a.setAllowMCP(false);
             a.setMcpAllowedTools(std::vector<std::string>{"read_file"});
             a.setMcpServerIds({"fs"});
         },
         [&](const Json& b) {
             EXPECT_EQ(b["permission_policy"]["allowed_tools"], Json::array());
             EXPECT_EQ(b["mcp_server_ids"], Json::array());
         }},
        {"claude agent sdk drops skill ids",
         [](PallexAgent& a) {
             a.setEngineRawValue("claude_agent_sdk");
             a.setAllowSkills(true);
             a.setSkillIDs({"sk-1"});
         },
         [&](const Json& b) {
             EXPECT_EQ(b["skill_config"]["skill_ids"], Json::array());
             EXPECT_EQ(b["runtime_kind"], "claude_agent_sdk");
         }},
        {"antigravity keeps skill ids",
         [](PallexAgent& a) {
             a.setEngineRawValue("antigravity");
             a.setAllowSkills(true);
             a.setSkillIDs({"sk-1"});
         },
         [&](const Json& b) {
             EXPECT_EQ(b["skill_config"]["skill_ids"], list({"sk-1"}));
             EXPECT_EQ(b["runtime_kind"], "antigravity_sdk");
         }},
        {"knowledge whatever the flags",
         [](PallexAgent& a) {
             a.setAllowMCP(false);
             a.setAllowSkills(false);
             a.setAllowStandardTools(false);
             a.setKnowledgeSources({"kb-1", "kb-2"});
         },
         [&](const Json& b) {
             EXPECT_EQ(b["knowledge_sources"], list({"kb-1", "kb-2"}));
         }},
        {"memory on", [](PallexAgent& a) { a.setEnableMemory(true); },
         [](const Json& b) { EXPECT_EQ(b["memory_mode"], "chromadb"); }},
        {"memory off", [](PallexAgent& a) { a.setEnableMemory(false); },
         [](const Json& b) { EXPECT_EQ(b["memory_mode"], "none"); }},
        {"unknown policy", [](PallexAgent& a) { a.setSecurityPolicyRawValue("Paranoid"); },
         [](const Json& b) { EXPECT_EQ(b["permission_policy"]["mode"], "read_only"); }},
        {"human in the loop", [](PallexAgent& a) { a.setSecurityPolicyRawValue("Human-in-the-Loop"); },
         [](const Json& b) { EXPECT_EQ(b["permission_policy"]["mode"], "ask"); }},
        {"god mode", [](PallexAgent& a) { a.setSecurityPolicyRawValue("God Mode"); },
         [](const Json& b) { EXPECT_EQ(b["permission_policy"]["mode"], "accept_edits"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionsUiFixture f;
        f.rig.gateway.on("POST", "/api/v2/sessions", FakeReply::json(createdSession()));
        auto agent = f.addAgent("Builder");
        agent->setSystemIdentity("Be brief.");
        c.setUp(*agent);
        f.context.save();
        std::shared_ptr<AgentSession> created;
        AgentPickerModel model(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                               [&](const std::shared_ptr<AgentSession>& s) { created = s; });
        testsupport::runTask(model.createSessionAndWait(agent));
        ASSERT_TRUE(created);
        Json body;
        for (const auto& r : f.rig.facadeRequests()) {
            if (r.method == "POST" && r.rawPath == "/api/v2/sessions") {
                body = r.json();
            }
        }
        c.check(body);
        // What every start carries.
        const std::string sessionId = gatewayUuidText(created->id());
        EXPECT_EQ(body["session_id"], sessionId);
        EXPECT_EQ(body["agent_id"], gatewayUuidText(agent->id()));
        EXPECT_EQ(body["workspace_id"], "ws-1");
        EXPECT_EQ(body["workspace_path"], "/srv/Website");
        EXPECT_EQ(body["system_prompt"], "Be brief.");
        EXPECT_EQ(body["mcp_servers"], Json::array());
        EXPECT_EQ(body["permission_policy"]["disallowed_tools"], Json::array());
        EXPECT_EQ(body["permission_policy"]["ask_tools"], Json::array());
        EXPECT_EQ(body["permission_policy"]["destructive_patterns"],
                  list({"rm -rf", "sudo", "mkfs", "dd if=", "chmod -R 777"}));
        EXPECT_EQ(body["skill_config"]["skill_names"], Json::array());
        EXPECT_EQ(body["embedding_provider"], "default");
        EXPECT_EQ(body["top_k"], 5);
        EXPECT_FALSE(body.contains("reranker"));
        EXPECT_EQ(QString::fromStdString(sessionId), QString::fromStdString(sessionId).toLower());
        // The stored row: the workspace, open, and a memory tag of its own.
        EXPECT_EQ(created->workspaceId(), std::optional<std::string>("ws-1"));
        EXPECT_EQ(created->workspaceName(), std::optional<std::string>("Website"));
        EXPECT_EQ(created->workspacePath(), std::optional<std::string>("/srv/Website"));
        EXPECT_TRUE(created->isOpen());
        EXPECT_FALSE(created->title());
        ASSERT_TRUE(created->memorySessionTag());
        static const QRegularExpression tag(QStringLiteral(
            "^workspace_ws-1_session_([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
        const auto match = tag.match(QString::fromStdString(*created->memorySessionTag()));
        ASSERT_TRUE(match.hasMatch()) << *created->memorySessionTag();
        EXPECT_NE(match.captured(1).toStdString(), sessionId);
        EXPECT_EQ(f.context.fetchCount<AgentSession>(), 1);
    }
}

// A gateway that issues lower-case ids and compares them as text starts a
// session with an agent it listed: every id in the body is written as it does.
TEST(AgentPicker, StartsASessionWithAnAgentOfALowerCaseGateway) {
    SessionsUiFixture f;
    f.rig.gateway.setLowerCaseIds(true);
    f.rig.gateway.on("POST", "/api/v2/sessions", FakeReply::json(createdSession()));
    auto agent = f.addAgent("Gateway agent");
    agent->setId(QUuid::fromString(QStringLiteral("b2221a58-6c1d-4e0f-9a7b-3c2d1e0f9a8b")));
    f.context.save();
    std::shared_ptr<AgentSession> created;
    AgentPickerModel model(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                           [&](const std::shared_ptr<AgentSession>& s) { created = s; });
    testsupport::runTask(model.createSessionAndWait(agent));
    EXPECT_TRUE(created);
    EXPECT_FALSE(model.showErrorAlert()) << model.errorMessage().toStdString();
    ASSERT_EQ(postCount(f.rig), 1u);
    for (const auto& r : f.rig.facadeRequests()) {
        if (r.method == "POST" && r.rawPath == "/api/v2/sessions") {
            EXPECT_EQ(r.json().at("agent_id"), "b2221a58-6c1d-4e0f-9a7b-3c2d1e0f9a8b");
            EXPECT_EQ(r.json().at("session_id"), gatewayUuidText(created ? created->id() : QUuid()));
        }
    }
}

TEST(AgentPicker, TwoQuickClicksGiveOneRowAndOneRequest) {
    SessionsUiFixture f;
    f.rig.gateway.on("POST", "/api/v2/sessions", FakeReply::json(createdSession()).after(200ms));
    f.addAgent("One");
    f.addAgent("Two");
    int created = 0;
    AgentPickerSheet sheet(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                           [&](const std::shared_ptr<AgentSession>&) { ++created; });
    sheet.show();
    ASSERT_EQ(sheet.rows().size(), 2u);
    sheet.rows()[0]->click();
    EXPECT_TRUE(sheet.model().isCreatingSession());
    EXPECT_TRUE(sheet.overlay()->isVisible());
    EXPECT_FALSE(sheet.rows()[1]->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    // A second start while the first runs, as a click that got through would.
    sheet.model().createSession(sheet.model().agents()[1]);
    ASSERT_TRUE(testsupport::waitUntil([&] { return created == 1; }));
    testsupport::spin(100ms);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(postCount(f.rig), 1u);
    EXPECT_EQ(f.context.fetchCount<AgentSession>(), 1);
    EXPECT_FALSE(sheet.model().isCreatingSession());
    EXPECT_FALSE(sheet.overlay()->isVisible());
}

TEST(AgentPicker, RefusedStartLeavesNoRowAndShowsTheError) {
    struct Case {
        const char* name;
        FakeReply reply;
        const char* message;
    };
    const Case cases[] = {
        {"refused", FakeReply::detail(422, "Agent runtime unavailable"),
         "Failed to create session: Agent runtime unavailable"},
        {"unreachable", FakeReply::dropped(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionsUiFixture f;
        f.rig.gateway.on("POST", "/api/v2/sessions", c.reply);
        f.addAgent("Builder");
        int created = 0;
        AgentPickerSheet sheet(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                               [&](const std::shared_ptr<AgentSession>&) { ++created; });
        sheet.show();
        sheet.rows()[0]->click();
        // Stored at once, so the detail lists it while the gateway answers.
        EXPECT_EQ(f.context.fetchCount<AgentSession>(), 1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return sheet.errorAlert()->box() != nullptr; }));
        EXPECT_EQ(f.context.fetchCount<AgentSession>(), 0);
        EXPECT_EQ(created, 0);
        EXPECT_FALSE(sheet.model().isCreatingSession());
        EXPECT_TRUE(sheet.rows()[0]->isEnabled());
        EXPECT_EQ(sheet.errorAlert()->box()->windowTitle(), QStringLiteral("Error"));
        if (c.message) {
            EXPECT_EQ(sheet.errorAlert()->box()->text(), QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(
                sheet.errorAlert()->box()->text().startsWith(QStringLiteral("Failed to create session: ")));
        }
    }
}

// An agent that went while the picker still listed it (the Agents hub, a
// peer's merge, "Delete Everything"): the start fails with the picker's own
// alert before the gateway is asked, the picker no longer lists the agent,
// and nothing is left pending behind, so every later save of the window lands.
TEST(AgentPicker, AnAgentThatWentStartsNothingAndLeavesLaterSavesLanding) {
    struct Case {
        const char* name;
        std::function<void(SessionsUiFixture&, const std::shared_ptr<PallexAgent>&)> removeAgent;
    };
    const auto deleteOnDisk = [](SessionsUiFixture& f, std::int64_t row) {
        SQLite::Database db(f.container.filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec("PRAGMA foreign_keys = ON");
        db.exec("DELETE FROM \"PallexAgent\" WHERE \"pk\" = " + std::to_string(row));
    };
    const Case cases[] = {
        {"removed in the Agents hub",
         [](SessionsUiFixture& f, const std::shared_ptr<PallexAgent>& a) {
             f.context.remove(a);
             f.context.save();
         }},
        {"removed by another writer and taken in",
         [&](SessionsUiFixture& f, const std::shared_ptr<PallexAgent>& a) {
             deleteOnDisk(f, a->rowId());
             ModelContext::SavedRows rows;
             rows.deleted["PallexAgent"].push_back(a->rowId());
             (void)f.context.noteWrittenElsewhere(rows, {&entityOf<PallexAgent>(), &entityOf<AgentSession>()}, {});
         }},
        {"removed by another writer, not heard of yet",
         [&](SessionsUiFixture& f, const std::shared_ptr<PallexAgent>& a) { deleteOnDisk(f, a->rowId()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionsUiFixture f;
        f.rig.gateway.on("POST", "/api/v2/sessions", FakeReply::json(createdSession()));
        auto kept = f.addAgent("Kept");
        f.addAgent("Builder");
        int created = 0;
        AgentPickerSheet sheet(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                               [&](const std::shared_ptr<AgentSession>&) { ++created; });
        sheet.show();
        ASSERT_EQ(sheet.rows().size(), 2u);
        const auto builder = sheet.model().agents()[1];
        ASSERT_EQ(builder->name(), "Builder");
        c.removeAgent(f, builder);
        kept->setName("Kept, renamed"); // an edit elsewhere, not saved yet

        sheet.model().createSession(builder);
        ASSERT_TRUE(testsupport::waitUntil([&] { return sheet.errorAlert()->box() != nullptr; }));
        // Also when the save, not the insert, met the agent's absence.
        EXPECT_EQ(sheet.errorAlert()->box()->text().toStdString(),
                  "Failed to create session: the agent was deleted.");
        // The agent is not offered again.
        ASSERT_EQ(sheet.rows().size(), 1u);
        ASSERT_EQ(sheet.model().agents().size(), 1u);
        EXPECT_NE(sheet.model().agents().front()->id(), builder->id());
        EXPECT_FALSE(sheet.model().isCreatingSession());
        EXPECT_EQ(created, 0);
        EXPECT_EQ(postCount(f.rig), 0u) << "the gateway is not asked";
        EXPECT_EQ(f.context.fetchCount<AgentSession>(), 0);

        // Later saves of the window land, the edit made meanwhile included.
        f.addAgent("Later");
        EXPECT_FALSE(f.context.hasChanges());
        SQLite::Database db(f.container.filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        EXPECT_EQ(db.execAndGet("SELECT count(*) FROM \"AgentSession\"").getInt64(), 0);
        EXPECT_EQ(db.execAndGet("SELECT count(*) FROM \"PallexAgent\" WHERE \"name\" IN ('Kept, renamed', 'Later')")
                      .getInt64(),
                  2);
    }
}

// A start whose save also meets another screen's change that the store
// refuses for good goes on: that change alone goes back, the session row
// landed, and the gateway is asked.
TEST(AgentPicker, AnotherScreensRefusedChangeDoesNotFailTheStart) {
    SessionsUiFixture f;
    f.rig.gateway.on("POST", "/api/v2/sessions", FakeReply::json(createdSession()));
    auto agent = f.addAgent("Builder");
    const auto refused = testsupport::pendRefusedChange(f.context);
    std::shared_ptr<AgentSession> created;
    AgentPickerModel model(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                           [&](const std::shared_ptr<AgentSession>& s) { created = s; });
    testsupport::runTask(model.createSessionAndWait(agent));
    EXPECT_FALSE(model.showErrorAlert()) << model.errorMessage().toStdString();
    ASSERT_TRUE(created);
    EXPECT_EQ(postCount(f.rig), 1u);
    EXPECT_TRUE(f.context.refusal(*refused));
    EXPECT_FALSE(f.context.refusal(*created));
    EXPECT_FALSE(f.context.hasChanges());
    SQLite::Database db(f.container.filePath(StoreConfiguration::synced).toStdString(), SQLite::OPEN_READONLY,
                        testsupport::kStoreBusyMs);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM \"AgentSession\"").getInt64(), 1);
}

TEST(AgentPicker, StartedSessionClosesThePickerAndHeadsTheDetail) {
    SessionsUiFixture f;
    f.rig.gateway.on("POST", "/api/v2/sessions", FakeReply::json(createdSession()));
    f.addAgent("Builder");
    WorkspaceDetailView view(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs);
    view.show();
    view.newSessionButton()->click();
    ASSERT_NE(view.pickerSheet(), nullptr);
    view.pickerSheet()->rows()[0]->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.model().showAgentPicker(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.listModel().rowCount() == 1; }));
    EXPECT_EQ(view.listModel().row(0).agentName, std::optional<QString>(QStringLiteral("Builder")));
    EXPECT_TRUE(testsupport::waitUntil([&] { return view.pickerDialog() == nullptr; }));
}

// Each agent row shows when it has the keyboard focus.
TEST(AgentPicker, RowsShowTheKeyboardFocus) {
    SessionsUiFixture f;
    f.addAgent("One");
    f.addAgent("Two");
    AgentPickerSheet sheet(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                           [](const std::shared_ptr<AgentSession>&) {});
    sheet.show();
    ASSERT_EQ(sheet.rows().size(), 2u);
    for (QPushButton* row : sheet.rows()) {
        SCOPED_TRACE(row->accessibleName().toStdString());
        EXPECT_TRUE(testsupport::showsItsFocus(row));
    }
}
