/*
 * Runs the workspace client against a fake gateway and checks both directions: the request each
 * call sends and what becomes of the answer. A single table pairs each call with its expected
 * request and a reply that decodes. The request and time-out tests walk the whole table and the
 * refusal test picks entries by name, so a new entry is covered by the first two at once. The
 * decoding tests also use the wire converters directly, with no request.
 */
#include "workspaces/WorkspaceNetworkClient.h"

#include "support/GatewayClientFixture.h"

#include <functional>

using namespace std::chrono_literals;
using testsupport::errorOf;
using testsupport::failureOf;
using testsupport::FakeReply;
using testsupport::runTask;

namespace {

// Has no description, last_accessed_at or denied_patterns, so every use also checks that a
// workspace decodes without them.
Json workspaceJson(const std::string& id) {
    return Json{{"id", id},           {"name", "Repo"},
                {"root_path", "/srv/repo"}, {"is_active", true},
                {"created_at", "2026-03-01T10:00:00"}, {"max_depth", 5}};
}

// The keys are in camel case here, unlike the snake case of the workspace and listing documents.
// The sizes and the file count are left out, as they are optional.
const Json kValidation{{"workspaceId", "w"}, {"isValid", true}, {"exists", true},
                       {"isReadable", true}, {"isWritable", false}, {"warnings", Json::array()}};
const Json kListing{{"current_path", "/srv"},
                    {"items", Json::array({Json{{"name", "repo"}, {"path", "/srv/repo"}, {"is_dir", true}}})}};

class WorkspaceClientTest : public testsupport::GatewayClientFixture {
protected:
    // A minute, unless a case sets its own: the fake answers on this thread,
    // and a busy machine running a sanitizer build may hold it for seconds
    // (the product's 10 s for a read is within reach there).
    WorkspaceNetworkClient makeClient(WorkspaceClientTimings timings = {{60s, 300s}, {60s, 300s}}) {
        return WorkspaceNetworkClient(*client, timings);
    }
};

// An unset body means that the request must have neither a body nor a content type. The reply has
// to decode, or the call would fail for a reason the test is not about. plainGet marks the calls
// under the short time-out.
struct Route {
    const char* name;
    QByteArray method;
    QByteArray rawPath;
    QByteArray rawQuery;
    Json reply;
    std::optional<Json> body;
    bool plainGet;
    std::function<QCoro::Task<void>(WorkspaceNetworkClient&)> call;
};

// Awkward texts show the escaping. In the query "/a b+c&d" becomes %2Fa%20b%2Bc%26d, so the plus
// is not read as a space and the ampersand does not start another parameter. The id "w/1?" becomes
// w%2F1%3F, so it stays one path segment and starts no query.
std::vector<Route> routes() {
    return {
        {"list", "GET", "/api/v2/workspaces", "", Json{{"workspaces", Json::array({workspaceJson("w")})}}, {}, true,
         [](WorkspaceNetworkClient& c) -> QCoro::Task<void> { co_await c.listWorkspaces(); }},
        {"create", "POST", "/api/v2/workspaces", "", workspaceJson("w"),
         Json{{"name", " Repo "}, {"root_path", "/srv/repo"}, {"description", nullptr}, {"max_depth", 7}}, false,
         [](WorkspaceNetworkClient& c) -> QCoro::Task<void> {
             // The missing description is sent as an explicit null, and the blanks around the name
             // are kept.
             co_await c.createWorkspace(" Repo ", "/srv/repo", std::nullopt, 7);
         }},
        {"create with description", "POST", "/api/v2/workspaces", "", workspaceJson("w"),
         Json{{"name", "R"}, {"root_path", "/r"}, {"description", "d"}, {"max_depth", 1}}, false,
         [](WorkspaceNetworkClient& c) -> QCoro::Task<void> {
             co_await c.createWorkspace("R", "/r", std::string("d"), 1);
         }},
        {"browse", "GET", "/api/v2/workspaces/browse", "path=%2Fa%20b%2Bc%26d&include_files=true", kListing, {}, true,
         [](WorkspaceNetworkClient& c) -> QCoro::Task<void> { co_await c.browseDirectory("/a b+c&d", true); }},
        {"browse empty path", "GET", "/api/v2/workspaces/browse", "path=&include_files=false", kListing, {}, true,
         [](WorkspaceNetworkClient& c) -> QCoro::Task<void> { co_await c.browseDirectory("", false); }},
        {"validate", "POST", "/api/v2/workspaces/w%2F1%3F/validate", "", kValidation, {}, false,
         [](WorkspaceNetworkClient& c) -> QCoro::Task<void> { co_await c.validateWorkspace("w/1?"); }},
        {"delete", "DELETE", "/api/v2/workspaces/w%2F1%3F", "", Json::object(), {}, false,
         [](WorkspaceNetworkClient& c) -> QCoro::Task<void> { co_await c.deleteWorkspace("w/1?"); }},
    };
}

// The name must be in the table, because the result is dereferenced unchecked. The reference
// points into the caller's vector, which therefore has to outlive it.
const Route& routeNamed(const std::vector<Route>& all, const std::string& name) {
    return *std::find_if(all.begin(), all.end(), [&](const Route& r) { return r.name == name; });
}

} // namespace

TEST_F(WorkspaceClientTest, EveryRouteSendsItsMethodPathQueryAndBody) {
    auto c = makeClient();
    for (const Route& r : routes()) {
        SCOPED_TRACE(r.name);
        // Forgets the previous route's requests, so lastRequest() below can only be this one's.
        gateway.clearRequests();
        gateway.on(r.method, r.rawPath, FakeReply::json(r.reply));
        runTask(r.call(c));
        const auto& req = gateway.lastRequest();
        EXPECT_EQ(req.method, r.method);
        EXPECT_EQ(req.rawPath, r.rawPath);
        EXPECT_EQ(req.rawQuery, r.rawQuery);
        if (r.body) {
            EXPECT_EQ(req.header("content-type").value_or(""), "application/json");
            // Compared as parsed JSON, so spacing in the sent text does not matter, while an extra
            // or missing key does.
            EXPECT_EQ(req.json(), *r.body);
        } else {
            EXPECT_TRUE(req.body.isEmpty());
            EXPECT_FALSE(req.header("content-type").has_value());
        }
    }
    // The browse query decodes back to the exact texts.
    gateway.on("GET", "/api/v2/workspaces/browse", FakeReply::json(kListing));
    runTask(c.browseDirectory("/a b+c&d", true));
    EXPECT_EQ(gateway.lastRequest().queryValue(QStringLiteral("path")), QStringLiteral("/a b+c&d"));
}

TEST_F(WorkspaceClientTest, GetsUseTheShortTimeOutAndOthersTheLongOne) {
    // Answered after a second: always past the short limit, far within the long one.
    auto c = makeClient(WorkspaceClientTimings{{300ms, 300ms}, {60s, 60s}});
    for (const Route& r : routes()) {
        SCOPED_TRACE(r.name);
        gateway.on(r.method, r.rawPath, FakeReply::json(r.reply).after(1s));
        // Holds nothing when the call succeeds, which is what the long-limit routes expect after
        // their one-second wait.
        const auto failure = failureOf(r.call(c));
        if (r.plainGet) {
            const auto e = errorOf<GatewayTransportError>(failure);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code(), GatewayTransportError::Code::timedOut);
        } else {
            EXPECT_FALSE(failure);
        }
    }
}

TEST_F(WorkspaceClientTest, RefusedStatusesFailWithTheDetailOrTheStatusText) {
    auto c = makeClient();
    // Even a 2xx status is refused when it is not the one the call expects, as with 201 for
    // validate. A text in "detail" becomes the message, even an empty one; a list there, another
    // key or a body that is not JSON gives the status text instead.
    struct Case {
        const char* route;
        FakeReply reply;
        std::string message;
    } cases[] = {
        {"validate", FakeReply::json(kValidation, 201), "Request failed with status 201"},
        {"delete", FakeReply::empty(204), "Request failed with status 204"},
        {"browse", FakeReply::json(kListing, 203), "Request failed with status 203"},
        {"create", FakeReply::detail(400, "Path does not exist"), "Path does not exist"},
        {"delete", FakeReply::detail(404, ""), ""},
        {"create", FakeReply::json(Json{{"detail", Json::array({Json{{"loc", "body"}}})}}, 422),
         "Request failed with status 422"},
        {"list", FakeReply::json(Json{{"error", "x"}}, 500), "Request failed with status 500"},
        {"list", FakeReply::raw("<html/>", 502, "text/html"), "Request failed with status 502"},
    };
    // Kept in a local because routeNamed returns a reference into it.
    const auto all = routes();
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.route) + " " + k.message);
        const Route& r = routeNamed(all, k.route);
        gateway.on(r.method, r.rawPath, k.reply);
        const auto e = errorOf<GatewayTransportError>(failureOf(r.call(c)));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), GatewayTransportError::Code::badServerResponse);
        EXPECT_EQ(e->description(), k.message);
    }
    // Create is the call that does accept 201, and it decodes the answer as usual.
    gateway.on("POST", "/api/v2/workspaces", FakeReply::json(workspaceJson("w2"), 201));
    EXPECT_EQ(runTask(c.createWorkspace("n", "/p", std::nullopt, 3)).id, "w2");
}

TEST_F(WorkspaceClientTest, DocumentsDecodeStrictly) {
    auto c = makeClient();
    Json noDepth = workspaceJson("a");
    noDepth.erase("max_depth");
    Json depthAsText = workspaceJson("a");
    depthAsText["max_depth"] = "5";
    // The list may come wrapped in "workspaces" or bare. One entry with a missing or mistyped
    // max_depth fails the whole answer, even next to a good one.
    struct Case {
        const char* name;
        Json reply;
        bool ok;
    } cases[] = {
        {"wrapped", Json{{"workspaces", Json::array({workspaceJson("a")})}}, true},
        {"bare list", Json::array({workspaceJson("a")}), true},
        {"without max_depth", Json{{"workspaces", Json::array({workspaceJson("a"), noDepth})}}, false},
        {"max_depth as text", Json{{"workspaces", Json::array({depthAsText})}}, false},
        {"no list", Json{{"items", Json::array()}}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gateway.on("GET", "/api/v2/workspaces", FakeReply::json(k.reply));
        const auto failure = failureOf(c.listWorkspaces());
        if (k.ok) {
            EXPECT_FALSE(failure);
        } else {
            EXPECT_TRUE(errorOf<JsonDecodeError>(failure));
        }
    }
    const WorkspaceDTO w = wire::fromJson<WorkspaceDTO>(workspaceJson("a"));
    EXPECT_FALSE(w.description || w.lastAccessedAt || w.deniedPatterns);
    WorkspaceDTO other = w;
    // An empty pattern list is not the same as none, so the two workspaces must compare unequal.
    other.deniedPatterns = std::vector<std::string>{};
    EXPECT_NE(w, other);

    Json noWarnings = kValidation;
    noWarnings.erase("warnings");
    EXPECT_THROW(wire::fromJson<WorkspaceValidation>(noWarnings), JsonDecodeError);
    const auto v = wire::fromJson<WorkspaceValidation>(kValidation);
    // Absent numbers stay unset instead of becoming 0, which would read as a real size or count.
    EXPECT_FALSE(v.totalSizeBytes || v.freeSpaceBytes || v.fileCount);

    EXPECT_FALSE(wire::fromJson<FileBrowserResponseDTO>(kListing).parentPath);
    Json noItems = kListing;
    noItems.erase("items");
    EXPECT_THROW(wire::fromJson<FileBrowserResponseDTO>(noItems), JsonDecodeError);
}

// Each document must come back equal to its input, so a key dropped on the way fails, and so does
// an unset optional written as null: the validation has only fileCount of its three optional
// numbers.
TEST_F(WorkspaceClientTest, DocumentsRoundTrip) {
    Json w = workspaceJson("a");
    w["description"] = "d";
    w["last_accessed_at"] = "2026-03-02";
    w["denied_patterns"] = Json::array({".env"});
    EXPECT_EQ(wire::toJson(wire::fromJson<WorkspaceDTO>(w)), w);
    Json v = kValidation;
    v["fileCount"] = 12;
    EXPECT_EQ(wire::toJson(wire::fromJson<WorkspaceValidation>(v)), v);
    Json l = kListing;
    l["parent_path"] = "/";
    EXPECT_EQ(wire::toJson(wire::fromJson<FileBrowserResponseDTO>(l)), l);
}
