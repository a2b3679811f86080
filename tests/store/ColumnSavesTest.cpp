// Every setter of the synced record types notes the record's values before
// its first change, so a save writes only the columns the window changed:
// a column another connection wrote meanwhile keeps that connection's value.
// One setter that forgot would write every column of its record back.

#include "StoreFixture.h"

#include "store/AgentSession.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "workspaces/Workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using ColumnSaves = StoreFixture;

namespace {

QDateTime at(int day) {
    return QDateTime(QDate(2026, 5, day), QTime(10, 0), Qt::UTC);
}

// A setter, and the column it writes. Each writes a value the saved record
// does not hold.
struct Setter {
    std::string column;
    std::function<void(PersistentModel&)> set;
};

template <class T> Setter setter(std::string column, std::function<void(T&)> set) {
    return Setter{std::move(column), [set = std::move(set)](PersistentModel& m) { set(static_cast<T&>(m)); }};
}

struct RecordType {
    const char* name;
    const EntityDescription* entity;
    // Inserts a record (and its owners) into the context; the test saves it.
    std::function<std::shared_ptr<PersistentModel>(ModelContext&)> insert;
    // The first two write plain columns: another connection writes one of them.
    std::vector<Setter> setters;
};

std::shared_ptr<AgentSession> newSession() {
    return AgentSession::create(QUuid::createUuid(), at(1), at(2), nullptr, 5, 1, 2, true, "Session", "ws",
                                "Workspace", "/ws", "tag");
}

std::vector<RecordType> recordTypes() {
    using S = AgentSession;
    using E = PersistentStreamEvent;
    using A = PallexAgent;
    using W = Workspace;
    const std::vector<std::string> list{"changed"};
    return {
        {"AgentSession",
         &S::entityDescription(),
         [](ModelContext& context) {
             auto s = newSession();
             context.insert(s);
             return s;
         },
         {
             setter<S>("title", [](S& s) { s.setTitle("changed"); }),
             setter<S>("totalTokens", [](S& s) { s.setTotalTokens(99); }),
             setter<S>("id", [](S& s) { s.setId(QUuid::createUuid()); }),
             setter<S>("createdAt", [](S& s) { s.setCreatedAt(at(20)); }),
             setter<S>("updatedAt", [](S& s) { s.setUpdatedAt(at(21)); }),
             setter<S>("agent", [](S& s) { s.setAgent(std::make_shared<PallexAgent>()); }),
             setter<S>("inputTokens", [](S& s) { s.setInputTokens(98); }),
             setter<S>("outputTokens", [](S& s) { s.setOutputTokens(97); }),
             setter<S>("estimatedCostUsd", [](S& s) { s.setEstimatedCostUsd(1.5); }),
             setter<S>("isOpen", [](S& s) { s.setIsOpen(false); }),
             setter<S>("workspaceId", [](S& s) { s.setWorkspaceId("changed"); }),
             setter<S>("workspaceName", [](S& s) { s.setWorkspaceName("changed"); }),
             setter<S>("workspacePath", [](S& s) { s.setWorkspacePath("/changed"); }),
             setter<S>("memorySessionTag", [](S& s) { s.setMemorySessionTag("changed"); }),
         }},
        {"PersistentStreamEvent",
         &E::entityDescription(),
         [](ModelContext& context) {
             auto s = newSession();
             auto e = PersistentStreamEvent::create(QUuid::createUuid(), at(1), s, QUuid::createUuid(),
                                                    s->id(), "message", "content", "tool", "{}", "sub");
             context.insert(e);
             return e;
         },
         {
             setter<E>("content", [](E& e) { e.setContent("changed"); }),
             setter<E>("toolName", [](E& e) { e.setToolName("changed"); }),
             setter<E>("id", [](E& e) { e.setId(QUuid::createUuid()); }),
             setter<E>("timestamp", [](E& e) { e.setTimestamp(at(20)); }),
             setter<E>("session", [](E& e) { e.setSession(newSession()); }),
             setter<E>("agentID", [](E& e) { e.setAgentID(QUuid::createUuid()); }),
             setter<E>("sessionID", [](E& e) { e.setSessionID(QUuid::createUuid()); }),
             setter<E>("eventType", [](E& e) { e.setEventType("tool_call"); }),
             setter<E>("toolPayload", [](E& e) { e.setToolPayload("{\"a\":1}"); }),
             setter<E>("subagentID", [](E& e) { e.setSubagentID("changed"); }),
         }},
        {"PallexAgent",
         &A::entityDescription(),
         [](ModelContext& context) {
             auto a = std::make_shared<PallexAgent>();
             a->setName("Agent");
             context.insert(a);
             return a;
         },
         {
             setter<A>("name", [](A& a) { a.setName("changed"); }),
             setter<A>("systemIdentity", [](A& a) { a.setSystemIdentity("changed"); }),
             setter<A>("id", [](A& a) { a.setId(QUuid::createUuid()); }),
             setter<A>("engineRawValue", [](A& a) { a.setEngineRawValue("changed"); }),
             setter<A>("modelRawValue", [](A& a) { a.setModelRawValue("changed/model"); }),
             setter<A>("attachedTools", [list](A& a) { a.setAttachedTools(list); }),
             setter<A>("workspacePath", [](A& a) { a.setWorkspacePath("/changed"); }),
             setter<A>("securityPolicyRawValue", [](A& a) { a.setSecurityPolicyRawValue("changed"); }),
             setter<A>("allowTerminalCommands",
                       [](A& a) { a.setAllowTerminalCommands(!a.allowTerminalCommands()); }),
             setter<A>("allowFilesystemAccess",
                       [](A& a) { a.setAllowFilesystemAccess(!a.allowFilesystemAccess()); }),
             setter<A>("allowMCP", [](A& a) { a.setAllowMCP(!a.allowMCP()); }),
             setter<A>("allowSkills", [](A& a) { a.setAllowSkills(!a.allowSkills()); }),
             setter<A>("allowStandardTools", [](A& a) { a.setAllowStandardTools(!a.allowStandardTools()); }),
             setter<A>("mcpAllowedTools", [list](A& a) { a.setMcpAllowedTools(list); }),
             setter<A>("mcpServerIds", [list](A& a) { a.setMcpServerIds(list); }),
             setter<A>("skillIDs", [list](A& a) { a.setSkillIDs(list); }),
             setter<A>("knowledgeSources", [list](A& a) { a.setKnowledgeSources(list); }),
             setter<A>("skillsPaths", [list](A& a) { a.setSkillsPaths(list); }),
             setter<A>("identityEmoji", [](A& a) { a.setIdentityEmoji("*"); }),
             setter<A>("openclawAgentID", [](A& a) { a.setOpenclawAgentID("changed"); }),
             setter<A>("enableMemory", [](A& a) { a.setEnableMemory(!a.enableMemory()); }),
             setter<A>("memoryPath", [](A& a) { a.setMemoryPath("/changed"); }),
         }},
        {"Workspace",
         &W::entityDescription(),
         [](ModelContext& context) {
             auto w = std::make_shared<Workspace>("w1", "Workspace", "/w", "about", true, 3);
             context.insert(w);
             return w;
         },
         {
             setter<W>("name", [](W& w) { w.setName("changed"); }),
             setter<W>("rootPath", [](W& w) { w.setRootPath("/changed"); }),
             setter<W>("id", [](W& w) { w.setId("changed"); }),
             setter<W>("descriptionText", [](W& w) { w.setDescriptionText("changed"); }),
             setter<W>("isActive", [](W& w) { w.setIsActive(false); }),
             setter<W>("createdAt", [](W& w) { w.setCreatedAt(at(20)); }),
             setter<W>("lastAccessedAt", [](W& w) { w.setLastAccessedAt(at(21)); }),
             setter<W>("maxDepth", [](W& w) { w.setMaxDepth(9); }),
             setter<W>("deniedPatternsJSON", [](W& w) { w.setDeniedPatternsJSON("[]"); }),
             setter<W>("metadataJSON", [](W& w) { w.setMetadataJSON("{}"); }),
         }},
    };
}

} // namespace

// The window changes one column of a record it holds, through each setter in
// turn, after another connection wrote another column of its row; the save
// writes that one column, and the other keeps the other connection's value.
TEST_F(ColumnSaves, EverySetterWritesOnlyItsOwnColumn) {
    for (const RecordType& type : recordTypes()) {
        ASSERT_EQ(type.setters.size(), type.entity->columns.size()) << type.name << ": a setter has no row";
        for (std::size_t k = 0; k < type.setters.size(); ++k) {
            const Setter& mine = type.setters[k];
            const Setter& theirs = type.setters[k == 0 ? 1 : 0];
            SCOPED_TRACE(std::string(type.name) + "." + mine.column);
            const int mineAt = type.entity->columnIndex(mine.column);
            const int theirsAt = type.entity->columnIndex(theirs.column);
            ASSERT_GE(mineAt, 0);
            ASSERT_GE(theirsAt, 0);

            const std::shared_ptr<PersistentModel> held = type.insert(context());
            context().save();
            const std::int64_t pk = held->rowId();
            ASSERT_NE(pk, 0);

            StoreValue written;
            {
                ModelContext other(container().filePath(StoreConfiguration::synced),
                                   ModelContext::OwnConnection{});
                const auto copy = other.modelOf(*type.entity, pk);
                ASSERT_TRUE(copy);
                theirs.set(*copy);
                written = copy->storedValues()[std::size_t(theirsAt)];
                other.save();
            }
            ASSERT_NE(written, held->storedValues()[std::size_t(theirsAt)]);

            const StoreValue before = held->storedValues()[std::size_t(mineAt)];
            mine.set(*held);
            const StoreValue changed = held->storedValues()[std::size_t(mineAt)];
            ASSERT_NE(changed, before);
            context().save();
            ASSERT_FALSE(context().hasChanges());

            ModelContext reader(container().filePath(StoreConfiguration::synced),
                                ModelContext::OwnConnection{});
            const auto stored = reader.modelOf(*type.entity, pk);
            ASSERT_TRUE(stored);
            const std::vector<StoreValue> row = stored->storedValues();
            EXPECT_EQ(row[std::size_t(theirsAt)], written) << "the save wrote " << theirs.column << " back";
            if (mine.column == "agent" || mine.column == "session") {
                // A new owner: its row was saved with the record.
                EXPECT_NE(row[std::size_t(mineAt)], before);
            } else {
                EXPECT_EQ(row[std::size_t(mineAt)], changed);
            }
        }
    }
}
