/*
 * Turns snapshot text into a DatabaseSnapshotDTO with a SAX handler that acts as a small state
 * machine. The nesting depth says where the scan is: 1 inside the root object, 2 inside a
 * top-level list, 3 inside a record. A top-level key picks the section, a member key picks a row
 * of that section's table, and the value that follows is checked against the row's kind and stored
 * in a scratch record. Closing the record moves it into the document. Any callback that returns
 * false ends the scan, and the half-filled document is then dropped.
 */
#include "confignode/SnapshotStreamDecoder.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Uuids, dates and text all arrive as JSON strings, so string() tells them apart by this kind;
// integers and booleans have callbacks of their own.
enum class Kind { uuid, date, integer, boolean, text };

// One member of a record: its key, the kind of its value, and whether it
// must be present and not null.
struct Member {
    std::string_view key;
    Kind kind;
    bool required;
};

// A row's index doubles as its bit in m_seen and m_required. A new row also needs a branch in the
// setter of its kind, because the setters' last else takes whatever key is left.
constexpr Member kSessionMembers[] = {
    {"id", Kind::uuid, true},
    {"createdAt", Kind::date, true},
    {"updatedAt", Kind::date, false},
    {"agentID", Kind::uuid, false},
    {"totalTokens", Kind::integer, false},
    {"inputTokens", Kind::integer, false},
    {"outputTokens", Kind::integer, false},
    {"isOpen", Kind::boolean, true},
    {"title", Kind::text, false},
    {"workspaceId", Kind::text, false},
    {"workspaceName", Kind::text, false},
    {"workspacePath", Kind::text, false},
    {"memorySessionTag", Kind::text, false},
};

constexpr Member kEventMembers[] = {
    {"id", Kind::uuid, true},        {"timestamp", Kind::date, true},    {"sessionID", Kind::uuid, false},
    {"agentID", Kind::uuid, false},  {"eventType", Kind::text, true},    {"content", Kind::text, false},
    {"toolName", Kind::text, false}, {"toolPayload", Kind::text, false}, {"subagentID", Kind::text, false},
};

// Unlike the ids of sessions and events, a workspace id is plain text and is not parsed as a uuid.
constexpr Member kWorkspaceMembers[] = {
    {"id", Kind::text, true},
    {"name", Kind::text, true},
    {"rootPath", Kind::text, true},
    {"descriptionText", Kind::text, false},
    {"isActive", Kind::boolean, true},
    {"createdAt", Kind::date, true},
    {"lastAccessedAt", Kind::date, false},
    {"maxDepth", Kind::integer, true},
    {"deniedPatternsJSON", Kind::text, true},
    {"metadataJSON", Kind::text, false},
};

// The order matters: topKey() turns the value minus one into a bit, and complete() expects the
// three lists that must be present in the lowest three bits.
enum class Section { none, sessions, streamEvents, workspaces, deletedSessionIDs };

// Sets bit i for each required row i, so a table may have at most 32 rows. For sessions, rows 0, 1
// and 7 are required: 1 + 2 + 128 = 131.
template <std::size_t N> constexpr std::uint32_t requiredMask(const Member (&members)[N]) {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (members[i].required) {
            mask |= 1u << i;
        }
    }
    return mask;
}

// The SAX handler: returning false stops the scan, and the caller falls back.
class Handler {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The text's size bounds how many records it can hold: room for that many
    // is set aside at once, so the lists never move their records while they
    // grow (the pages of room never written are never touched).
    explicit Handler(std::size_t textSize) : m_textSize(textSize) {}

    DatabaseSnapshotDTO doc;

    // The root object must have closed and the bits of sessions, streamEvents and workspaces must
    // be set. deletedSessionIDs has bit 3, outside the mask 0b111, so a document without it is
    // still complete.
    bool complete() const { return m_depth == 0 && m_done && (m_sections & 0b111) == 0b111; }

    bool null() {
        if (m_depth == 2 && m_section == Section::deletedSessionIDs && m_inIds) {
            return true; // a non-text element is skipped
        }
        // The optional list stays unset, as if the key had not come. Its bit in m_sections
        // remains, so a second deletedSessionIDs key is still refused.
        if (m_depth == 1 && m_section == Section::deletedSessionIDs) {
            m_section = Section::none; // a null list is no list
            return true;
        }
        if (m_depth != 3 || m_member < 0) {
            return false;
        }
        // A null optional member is absent; a null required one is refused.
        if (members()[std::size_t(m_member)].required) {
            return false;
        }
        // The key has its value now. Its bit in m_seen stays set, so the same key later in this
        // record still counts as repeated.
        m_member = -1;
        return true;
    }

    bool boolean(bool value) {
        if (inIdList()) {
            return true;
        }
        const Member* m = current(Kind::boolean);
        if (!m) {
            return false;
        }
        // The event table has no boolean row, so anything but a session is a workspace here;
        // isOpen and isActive are the only boolean members.
        if (m_section == Section::sessions) {
            m_session.isOpen = value;
        } else {
            m_workspace.isActive = value;
        }
        m_member = -1;
        return true;
    }

    // The parser reports negative whole numbers here and the others through number_unsigned().
    bool number_integer(Json::number_integer_t value) { return integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) {
        // Tested before the range check, so an oversized number among the ids is skipped like
        // other non-text elements instead of ending the scan.
        if (inIdList()) {
            return true;
        }
        // The records hold signed 64-bit values: 9223372036854775807 still passes, while
        // 9223372036854775808 would turn negative in the cast and is refused.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        return integer(static_cast<std::int64_t>(value));
    }
    // Whole numbers written with a fraction are left to the strict reader.
    bool number_float(Json::number_float_t, const string_t&) { return inIdList(); }
    bool binary(binary_t&) { return false; }

    bool string(string_t& value) {
        if (inIdList()) {
            doc.deletedSessionIDs->push_back(std::move(value));
            return true;
        }
        if (m_depth != 3 || m_member < 0) {
            return false;
        }
        const Member& m = members()[std::size_t(m_member)];
        // The index is kept aside because m_member is cleared before the setters run; they find
        // the key by this copy.
        const int index = m_member;
        m_member = -1;
        switch (m.kind) {
        case Kind::uuid: {
            const auto id = snapshot::parseUuid(value);
            return id && setUuid(index, *id);
        }
        case Kind::date: {
            auto date = snapshot::parseDate(value);
            return date && setDate(index, std::move(*date));
        }
        case Kind::text:
            return setText(index, std::move(value));
        // A string came where the table wants an integer or a boolean.
        default:
            return false;
        }
    }

    bool start_object(std::size_t) {
        ++m_depth;
        if (m_depth == 1) {
            return true;
        }
        // Only an object directly inside a record list opens a record. One given as a top-level
        // value has depth 2 and one nested in a record has depth 4, so both are refused.
        if (m_depth == 3 && m_inList && m_section != Section::deletedSessionIDs) {
            // The scratch records are reused and were moved from at the last end_object(). Without
            // this reset, an optional member missing from this record could keep an earlier
            // record's value.
            m_seen = 0;
            m_member = -1;
            m_session = {};
            m_event = {};
            m_workspace = {};
            return true;
        }
        return false;
    }

    bool end_object() {
        --m_depth;
        if (m_depth == 0) {
            m_done = true;
            return true;
        }
        // A record ends: every required member must have come.
        if (m_depth != 2 || (m_seen & m_required) != m_required) {
            return false;
        }
        switch (m_section) {
        case Section::sessions:
            doc.sessions.push_back(std::move(m_session));
            break;
        case Section::streamEvents:
            doc.streamEvents.push_back(std::move(m_event));
            break;
        case Section::workspaces:
            doc.workspaces.push_back(std::move(m_workspace));
            break;
        default:
            return false;
        }
        return true;
    }

    bool start_array(std::size_t) {
        ++m_depth;
        // A list must be the direct value of a top-level key. An array as the root has depth 1,
        // and one inside a list or a record has depth 3 or more.
        if (m_depth != 2 || m_section == Section::none || m_inList) {
            return false;
        }
        m_inList = true;
        m_inIds = m_section == Section::deletedSessionIDs;
        // The shortest record of each list, written without spaces.
        if (m_section == Section::sessions) {
            doc.sessions.reserve(m_textSize / kShortestSession);
        } else if (m_section == Section::streamEvents) {
            doc.streamEvents.reserve(m_textSize / kShortestEvent);
        }
        // Setting the optional at the opening bracket keeps an empty list distinct from an absent
        // or null one.
        if (m_inIds) {
            doc.deletedSessionIDs.emplace();
        }
        return true;
    }

    bool end_array() {
        --m_depth;
        if (m_depth != 1 || !m_inList) {
            return false;
        }
        m_inList = false;
        m_inIds = false;
        // The next list needs a top-level key of its own before start_array() accepts it.
        m_section = Section::none;
        return true;
    }

    bool key(string_t& name) {
        if (m_depth == 1) {
            return topKey(name);
        }
        // Clearing m_member is the job of each value callback, so a key is taken only when the one
        // before it has had its value.
        if (m_depth != 3 || m_member >= 0) {
            return false;
        }
        const auto [list, count] = memberList();
        for (std::size_t i = 0; i < count; ++i) {
            if (list[i].key == name) {
                const std::uint32_t bit = 1u << i;
                if (m_seen & bit) {
                    return false; // a repeated key: the strict reader decides
                }
                m_seen |= bit;
                m_member = int(i);
                return true;
            }
        }
        return false; // an unknown key: left to the strict reader
    }

    // Returning false makes sax_parse() report malformed text through its result, so the caller
    // sees one kind of failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Picks the section and the required mask its records are checked against. deletedSessionIDs
    // sets no mask, since its elements are not records.
    bool topKey(const string_t& name) {
        Section section = Section::none;
        if (name == "sessions") {
            section = Section::sessions;
            m_required = requiredMask(kSessionMembers);
        } else if (name == "streamEvents") {
            section = Section::streamEvents;
            m_required = requiredMask(kEventMembers);
        } else if (name == "workspaces") {
            section = Section::workspaces;
            m_required = requiredMask(kWorkspaceMembers);
        } else if (name == "deletedSessionIDs") {
            section = Section::deletedSessionIDs;
        } else {
            return false;
        }
        // sessions has the value 1 and gets bit 0; deletedSessionIDs has the value 4 and gets bit
        // 3. The bits last for the whole document, so a repeated list is refused even after the
        // first one closed.
        const unsigned bit = 1u << (unsigned(section) - 1);
        if (m_sections & bit) {
            return false;
        }
        m_sections |= bit;
        m_section = section;
        return true;
    }

    bool inIdList() const { return m_depth == 2 && m_inIds; }

    std::pair<const Member*, std::size_t> memberList() const {
        switch (m_section) {
        case Section::sessions:
            return {kSessionMembers, std::size(kSessionMembers)};
        case Section::streamEvents:
            return {kEventMembers, std::size(kEventMembers)};
        case Section::workspaces:
            return {kWorkspaceMembers, std::size(kWorkspaceMembers)};
        default:
            return {nullptr, 0};
        }
    }
    // Null outside the three record sections, so callers index it only after checking the depth
    // and m_member.
    const Member* members() const { return memberList().first; }

    // The member whose value comes now, when it is of `kind`.
    const Member* current(Kind kind) const {
        if (m_depth != 3 || m_member < 0) {
            return nullptr;
        }
        const Member* m = &members()[std::size_t(m_member)];
        return m->kind == kind ? m : nullptr;
    }

    bool integer(std::int64_t value) {
        if (inIdList()) {
            return true;
        }
        if (!current(Kind::integer)) {
            return false;
        }
        const std::string_view key = members()[std::size_t(m_member)].key;
        m_member = -1;
        // maxDepth is the only integer member of a workspace, so its key needs no comparison; the
        // remaining integers belong to sessions.
        if (m_section == Section::workspaces) {
            m_workspace.maxDepth = value;
        } else if (key == "totalTokens") {
            m_session.totalTokens = value;
        } else if (key == "inputTokens") {
            m_session.inputTokens = value;
        } else {
            m_session.outputTokens = value;
        }
        return true;
    }

    bool setUuid(int index, const QUuid& id) {
        const std::string_view key = members()[std::size_t(index)].key;
        // Only the chosen side of the conditional runs, so agentID.emplace() sets the optional
        // just when that key came. Workspaces have no uuid rows and never get here.
        if (m_section == Section::sessions) {
            (key == "id" ? m_session.id : m_session.agentID.emplace()) = id;
        } else if (key == "id") {
            m_event.id = id;
        } else if (key == "sessionID") {
            m_event.sessionID = id;
        } else {
            m_event.agentID = id;
        }
        return true;
    }

    bool setDate(int index, QDateTime&& date) {
        const std::string_view key = members()[std::size_t(index)].key;
        switch (m_section) {
        case Section::sessions:
            (key == "createdAt" ? m_session.createdAt : m_session.updatedAt.emplace()) = std::move(date);
            return true;
        // timestamp is the only date of an event, so the key is not compared.
        case Section::streamEvents:
            m_event.timestamp = std::move(date);
            return true;
        default:
            (key == "createdAt" ? m_workspace.createdAt : m_workspace.lastAccessedAt.emplace()) =
                std::move(date);
            return true;
        }
    }

    // The last else of each section takes the one text key not named above it: memorySessionTag,
    // subagentID or metadataJSON. A text row added to a table without a branch here would
    // overwrite that field.
    bool setText(int index, std::string&& text) {
        const std::string_view key = members()[std::size_t(index)].key;
        switch (m_section) {
        case Section::sessions:
            if (key == "title") {
                m_session.title = std::move(text);
            } else if (key == "workspaceId") {
                m_session.workspaceId = std::move(text);
            } else if (key == "workspaceName") {
                m_session.workspaceName = std::move(text);
            } else if (key == "workspacePath") {
                m_session.workspacePath = std::move(text);
            } else {
                m_session.memorySessionTag = std::move(text);
            }
            return true;
        case Section::streamEvents:
            if (key == "eventType") {
                m_event.eventType = std::move(text);
            } else if (key == "content") {
                m_event.content = std::move(text);
            } else if (key == "toolName") {
                m_event.toolName = std::move(text);
            } else if (key == "toolPayload") {
                m_event.toolPayload = std::move(text);
            } else {
                m_event.subagentID = std::move(text);
            }
            return true;
        default:
            if (key == "id") {
                m_workspace.id = std::move(text);
            } else if (key == "name") {
                m_workspace.name = std::move(text);
            } else if (key == "rootPath") {
                m_workspace.rootPath = std::move(text);
            } else if (key == "descriptionText") {
                m_workspace.descriptionText = std::move(text);
            } else if (key == "deniedPatternsJSON") {
                m_workspace.deniedPatternsJSON = std::move(text);
            } else {
                m_workspace.metadataJSON = std::move(text);
            }
            return true;
        }
    }

    // {"id":"<36>","createdAt":"<20>","isOpen":true} and
    // {"id":"<36>","timestamp":"<20>","eventType":""}, with their commas.
    static constexpr std::size_t kShortestSession = 95;
    static constexpr std::size_t kShortestEvent = 96;

    std::size_t m_textSize = 0;
    int m_depth = 0;
    bool m_done = false;
    unsigned m_sections = 0; // bit per top-level key seen
    Section m_section = Section::none;
    bool m_inList = false;
    bool m_inIds = false;
    int m_member = -1; // the record member whose value comes next
    std::uint32_t m_seen = 0;
    std::uint32_t m_required = 0;
    SyncAgentSessionDTO m_session;
    SyncPersistentStreamEventDTO m_event;
    SyncWorkspaceDTO m_workspace;
};

} // namespace

std::optional<DatabaseSnapshotDTO> decodeSnapshotStreaming(std::string_view text) {
    Handler handler(text.size());
    const bool read =
        Json::sax_parse(text.begin(), text.end(), &handler, nlohmann::detail::input_format_t::json,
                        /*strict=*/true);
    if (!read || !handler.complete()) {
        return std::nullopt;
    }
    return std::move(handler.doc);
}
