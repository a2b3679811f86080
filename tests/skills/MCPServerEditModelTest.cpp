// The settings section's server editor without widgets: the new record, the
// argument splitter, the transports' fields and what passes through to Save.

#include "skills/MCPServerEditModel.h"

#include <gtest/gtest.h>

namespace {
using Args = std::vector<std::string>;

MCPServerConfig editedServer() {
    MCPServerConfig s;
    s.id = "s-7";
    s.name = "github";
    s.transport = "stdio";
    s.command = "npx";
    s.args = {"-y", "server github"};
    s.url = "https://old.example.com";
    s.envRefs = {{"GITHUB_TOKEN", "ghp_secret"}};
    s.allowedTools = {"search_issues"};
    s.isApproved = false;
    s.createdAt = "2026-12-01T10:00:00Z";
    s.updatedAt = "2026-12-02T11:00:00Z";
    return s;
}
} // namespace

TEST(MCPServerEditModel, ANewRecordHasTheEditorsDefaults) {
    const MCPServerEditModel editor(std::nullopt);
    const MCPServerConfig& c = editor.config();
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.transport, "stdio");
    EXPECT_EQ(c.command, std::optional<std::string>(""));
    EXPECT_EQ(c.url, std::optional<std::string>(""));
    EXPECT_TRUE(c.args.empty());
    EXPECT_TRUE(c.envRefs.empty());
    EXPECT_TRUE(c.allowedTools.empty());
    EXPECT_TRUE(c.isApproved);
    EXPECT_EQ(c.createdAt, "");
    EXPECT_EQ(c.updatedAt, "");
    EXPECT_EQ(editor.argsString(), "");
    EXPECT_EQ(editor.title(), "Add MCP Server");
    EXPECT_EQ(editor.fields(), MCPServerEditModel::Fields::commandAndArgs);
    EXPECT_FALSE(editor.canSave());
}

TEST(MCPServerEditModel, ArgumentsSplitAtSpacesOnly) {
    const struct {
        std::string typed;
        Args args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a", {"a"}},
        {"  -y   pkg  ", {"-y", "pkg"}},
        {"a b", {"a", "b"}},
        {"a\tb c", {"a\tb", "c"}},
        {"\t", {"\t"}},
        {"a\nb", {"a\nb"}},
        {"--x=1  --y=2 3", {"--x=1", "--y=2", "3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCPServerEditModel::splitArgs(c.typed), c.args) << "[" << c.typed << "]";
        MCPServerEditModel editor(editedServer());
        editor.setArgsString(c.typed);
        EXPECT_EQ(editor.config().args, c.args) << "[" << c.typed << "]";
        EXPECT_EQ(editor.argsString(), c.typed);
    }
}

TEST(MCPServerEditModel, AnArgumentWithASpaceIsKeptUntilTheFieldIsEdited) {
    MCPServerEditModel editor(editedServer());
    EXPECT_EQ(editor.argsString(), "-y server github");
    editor.setName("renamed");
    editor.setCommand("uvx");
    EXPECT_EQ(editor.config().args, (Args{"-y", "server github"}));
    editor.setArgsString(editor.argsString() + " ");
    EXPECT_EQ(editor.config().args, (Args{"-y", "server", "github"}));
    editor.setArgsString("");
    EXPECT_TRUE(editor.config().args.empty());
}

TEST(MCPServerEditModel, TransportsSwitchFieldsAndHandOverEverything) {
    using F = MCPServerEditModel::Fields;
    const struct {
        std::string transport;
        F fields;
    } cases[] = {{"stdio", F::commandAndArgs}, {"sse", F::url},        {"http", F::url},
                 {"STDIO", F::none},           {"websocket", F::none}, {"", F::none}};
    for (const auto& c : cases) {
        MCPServerEditModel editor(editedServer());
        editor.setArgsString("a b");
        editor.setTransport(c.transport);
        EXPECT_EQ(editor.fields(), c.fields) << c.transport;
        EXPECT_EQ(editor.config().transport, c.transport);
        EXPECT_EQ(editor.config().command, std::optional<std::string>("npx")) << c.transport;
        EXPECT_EQ(editor.config().args, (Args{"a", "b"})) << c.transport;
        EXPECT_EQ(editor.config().url, std::optional<std::string>("https://old.example.com")) << c.transport;
        EXPECT_EQ(editor.argsString(), "a b");
    }
    // An unknown transport from the gateway is kept unless one is picked.
    MCPServerConfig odd = editedServer();
    odd.transport = "grpc";
    const MCPServerEditModel kept(odd);
    EXPECT_EQ(kept.fields(), F::none);
    EXPECT_EQ(kept.config(), odd);
}

TEST(MCPServerEditModel, EditsStorePresentTextsAndTheTitleNeverChanges) {
    MCPServerConfig bare = editedServer();
    bare.command.reset();
    bare.url.reset();
    MCPServerEditModel editor(bare);
    EXPECT_EQ(editor.title(), "Edit MCP Server");
    editor.setCommand("");
    editor.setUrl("");
    EXPECT_EQ(editor.config().command, std::optional<std::string>(""));
    EXPECT_EQ(editor.config().url, std::optional<std::string>(""));
    editor.setName("");
    EXPECT_FALSE(editor.canSave());
    editor.setName("  ");
    EXPECT_TRUE(editor.canSave()); // only empty blocks Save
    EXPECT_EQ(editor.title(), "Edit MCP Server");

    MCPServerEditModel adding(std::nullopt);
    adding.setName("x");
    EXPECT_EQ(adding.title(), "Add MCP Server");
}

TEST(MCPServerEditModel, UnshownFieldsPassThroughUnchanged) {
    const MCPServerConfig in = editedServer();
    MCPServerEditModel editor(in);
    editor.setName("other");
    editor.setTransport("sse");
    editor.setUrl("https://new.example.com");
    editor.setTransport("stdio");
    editor.setArgsString("x");
    const MCPServerConfig& out = editor.config();
    EXPECT_EQ(out.id, in.id);
    EXPECT_EQ(out.envRefs, in.envRefs);
    EXPECT_EQ(out.allowedTools, in.allowedTools);
    EXPECT_EQ(out.isApproved, in.isApproved);
    EXPECT_EQ(out.createdAt, in.createdAt);
    EXPECT_EQ(out.updatedAt, in.updatedAt);
    EXPECT_EQ(out.url, std::optional<std::string>("https://new.example.com"));
    EXPECT_EQ(out.args, (Args{"x"}));
}
