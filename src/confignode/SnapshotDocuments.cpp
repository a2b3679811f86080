/*
 * Converts database snapshots between records and JSON text. Encoding writes text directly through
 * SnapshotWriter, while the to_json() functions build the same document as a tree. Decoding tries
 * the streaming reader first and falls back to a strict read of the parsed tree, where a path
 * travels with each value so that an error can name the place. A field added to a record has to go
 * into its to_json(), its write() and its reading function alike, or the directions stop agreeing.
 */
#include "confignode/SnapshotDocuments.h"

#include "confignode/SnapshotStreamDecoder.h"

#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace snapshot {

namespace {

// Fills exactly `count` places from the right, with leading zeros: 7 in two places gives "07".
// Digits that do not fit are dropped and a negative value gives characters that are not digits, so
// the caller keeps values in range. No terminator is written.
void putDigits(char* at, std::int64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

std::string formatDate(const QDateTime& t) {
    // By hand: QDateTime's own conversions and formatting are slow for a
    // hundred thousand dates. The civil date of a day count after 1970-01-01
    // (Gregorian, proleptic), in whole seconds.
    const std::int64_t ms = t.isValid() ? t.toMSecsSinceEpoch() : 0;
    // Integer division cuts toward zero, so times before 1970 are rounded down by hand. At -1 ms
    // this gives second -1, then day -1 with 86399 seconds into it, which reads
    // 1969-12-31T23:59:59Z; plain division would give 1970-01-01.
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const std::int64_t inDay = seconds - days * 86400;
    // Shifts the count to start at 0000-03-01, which is 719468 days before 1970-01-01. With years
    // that begin in March the leap day comes last, so it moves no other day of its year.
    const std::int64_t z = days + 719468;
    // The Gregorian calendar repeats every 400 years, or 146097 days. The adjustment for negative
    // z rounds down, which keeps dayOfEra between 0 and 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes the leap days out before dividing by 365. For 2024-02-29, days is 19782, z 739250, era
    // 5 and dayOfEra 8765; 8765 less 6 is 8759, which gives yearOfEra 23 and dayOfYear 365.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and each five of them from there take 153 days
    // (31+30+31+30+31). Day 365 gives mp 11, then day 365 - 337 + 1 = 29 and month 2.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the counted year that began the March before, so the calendar
    // year is one higher: 23 + 2000 + 1 = 2024.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // An invalid time was counted as 0 only to get through the arithmetic, and that result is
    // dropped here. A year outside 0 to 9999 also leaves, since putDigits() has just four places
    // for it.
    if (!t.isValid() || year < 0 || year > 9999) {
        // Outside four digits: as the formatted output has always read.
        const QDateTime u = t.toUTC();
        const QDate d = u.date();
        const QTime c = u.time();
        // The longest int takes 11 characters and the rest of the text 16, so the output fits and
        // n stays below the buffer size.
        char out[40];
        const int n = std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(),
                                    d.day(), c.hour(), c.minute(), c.second());
        return std::string(out, static_cast<std::size_t>(n > 0 ? n : 0));
    }
    // The separators are already in place; only the digit runs at offsets 0, 5, 8, 11, 14 and 17
    // are overwritten.
    std::string out = "0000-00-00T00:00:00Z";
    putDigits(out.data(), year, 4);
    putDigits(out.data() + 5, month, 2);
    putDigits(out.data() + 8, day, 2);
    putDigits(out.data() + 11, inDay / 3600, 2);
    putDigits(out.data() + 14, inDay / 60 % 60, 2);
    putDigits(out.data() + 17, inDay % 60, 2);
    return out;
}

namespace {

// "yyyy-MM-ddTHH:mm:ssZ", digits where digits go.
bool isDateShaped(std::string_view s) {
    auto digits = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i) {
            if (s[i] < '0' || s[i] > '9') {
                return false;
            }
        }
        return true;
    };
    // The length is tested first, which keeps the indexing after it in bounds. Only the shape is
    // judged: "2024-13-45T99:00:00Z" passes here and is caught by dateParts(), while fractions of
    // a second and offsets such as "+00:00" fail.
    return s.size() == 20 && digits(0, 4) && s[4] == '-' && digits(5, 2) && s[7] == '-' && digits(8, 2) &&
           s[10] == 'T' && digits(11, 2) && s[13] == ':' && digits(14, 2) && s[16] == ':' && digits(17, 2) &&
           s[19] == 'Z';
}

// A shaped text's date and time; invalid when the calendar has no such day or time.
std::pair<QDate, QTime> dateParts(std::string_view s) {
    auto number = [&](std::size_t from, std::size_t count) {
        int n = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            n = n * 10 + (s[i] - '0');
        }
        return n;
    };
    // QDate and QTime do the calendar check: 2023-02-29 gives an invalid date, and a second of 60
    // an invalid time, so a leap second is not accepted.
    return {QDate(number(0, 4), number(5, 2), number(8, 2)),
            QTime(number(11, 2), number(14, 2), number(17, 2))};
}

} // namespace

// Makes the same two checks as dateFrom(), so both accept the same texts, but answers a bad one
// with nullopt instead of an exception.
std::optional<QDateTime> parseDate(std::string_view s) {
    if (!isDateShaped(s)) {
        return std::nullopt;
    }
    const auto [date, time] = dateParts(s);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

QDateTime dateFrom(const Json& v, const std::string& path) {
    const std::string& s = sjson::asStringRef(v, path);
    // Shape and calendar are tested apart so that the message tells a wrong format from a day or
    // time that does not exist.
    if (!isDateShaped(s)) {
        throw JsonDecodeError(path, "not an ISO 8601 date in UTC with whole seconds: \"" + s + "\"");
    }
    const auto [date, time] = dateParts(s);
    if (!date.isValid() || !time.isValid()) {
        throw JsonDecodeError(path, "not a valid date: \"" + s + "\"");
    }
    return QDateTime(date, time, Qt::UTC);
}

QUuid uuidFrom(const Json& v, const std::string& path) {
    const std::string s = sjson::asString(v, path);
    const auto id = parseUuid(s);
    if (!id) {
        throw JsonDecodeError(path, "not a UUID: \"" + s + "\"");
    }
    return *id;
}

} // namespace snapshot

namespace {

// Without a value the key is left out, not written as null. SnapshotWriter's overloads for
// optional values do the same, which the two encodings need to match.
void putDate(Json& j, const char* key, const std::optional<QDateTime>& t) {
    if (t) {
        j[key] = snapshot::formatDate(*t);
    }
}

void putUuid(Json& j, const char* key, const std::optional<QUuid>& id) {
    if (id) {
        j[key] = snapshot::uuidText(*id);
    }
}

} // namespace

// The order of these assignments does not show in the dumped text, because the library sorts the
// keys. write() has to follow the sorted order by hand.
void to_json(Json& j, const SyncAgentSessionDTO& v) {
    j = Json::object();
    j["id"] = snapshot::uuidText(v.id);
    j["createdAt"] = snapshot::formatDate(v.createdAt);
    putDate(j, "updatedAt", v.updatedAt);
    putUuid(j, "agentID", v.agentID);
    sjson::putOptional(j, "totalTokens", v.totalTokens);
    sjson::putOptional(j, "inputTokens", v.inputTokens);
    sjson::putOptional(j, "outputTokens", v.outputTokens);
    j["isOpen"] = v.isOpen;
    sjson::putOptional(j, "title", v.title);
    sjson::putOptional(j, "workspaceId", v.workspaceId);
    sjson::putOptional(j, "workspaceName", v.workspaceName);
    sjson::putOptional(j, "workspacePath", v.workspacePath);
    sjson::putOptional(j, "memorySessionTag", v.memorySessionTag);
}

void to_json(Json& j, const SyncPersistentStreamEventDTO& v) {
    j = Json::object();
    j["id"] = snapshot::uuidText(v.id);
    j["timestamp"] = snapshot::formatDate(v.timestamp);
    putUuid(j, "sessionID", v.sessionID);
    putUuid(j, "agentID", v.agentID);
    j["eventType"] = v.eventType;
    sjson::putOptional(j, "content", v.content);
    sjson::putOptional(j, "toolName", v.toolName);
    sjson::putOptional(j, "toolPayload", v.toolPayload);
    sjson::putOptional(j, "subagentID", v.subagentID);
}

void to_json(Json& j, const SyncWorkspaceDTO& v) {
    j = Json::object();
    j["id"] = v.id;
    j["name"] = v.name;
    j["rootPath"] = v.rootPath;
    sjson::putOptional(j, "descriptionText", v.descriptionText);
    j["isActive"] = v.isActive;
    j["createdAt"] = snapshot::formatDate(v.createdAt);
    putDate(j, "lastAccessedAt", v.lastAccessedAt);
    j["maxDepth"] = v.maxDepth;
    j["deniedPatternsJSON"] = v.deniedPatternsJSON;
    sjson::putOptional(j, "metadataJSON", v.metadataJSON);
}

void to_json(Json& j, const DatabaseSnapshotDTO& v) {
    j = Json::object();
    // The library finds the to_json() overloads above for the elements, so each list is converted
    // record by record.
    j["sessions"] = v.sessions;
    j["streamEvents"] = v.streamEvents;
    j["workspaces"] = v.workspaces;
    // No list and an empty list are different documents: the first has no key, the second has the
    // key with [].
    if (v.deletedSessionIDs) {
        j["deletedSessionIDs"] = *v.deletedSessionIDs;
    }
}

// An exception from a converter ends the read, so of several bad IDs or dates the first in this
// order is the one reported.
SyncAgentSessionDTO syncSessionFrom(const Json& j, const std::string& path) {
    const sjson::Reader r(j, path);
    SyncAgentSessionDTO v;
    v.id = r.field<QUuid>("id", snapshot::uuidFrom);
    v.createdAt = r.field<QDateTime>("createdAt", snapshot::dateFrom);
    v.updatedAt = r.optField<QDateTime>("updatedAt", snapshot::dateFrom);
    v.agentID = r.optField<QUuid>("agentID", snapshot::uuidFrom);
    v.totalTokens = r.optInteger("totalTokens");
    v.inputTokens = r.optInteger("inputTokens");
    v.outputTokens = r.optInteger("outputTokens");
    v.isOpen = r.boolean("isOpen");
    v.title = r.optString("title");
    v.workspaceId = r.optString("workspaceId");
    v.workspaceName = r.optString("workspaceName");
    v.workspacePath = r.optString("workspacePath");
    v.memorySessionTag = r.optString("memorySessionTag");
    return v;
}

SyncPersistentStreamEventDTO syncStreamEventFrom(const Json& j, const std::string& path) {
    const sjson::Reader r(j, path);
    SyncPersistentStreamEventDTO v;
    v.id = r.field<QUuid>("id", snapshot::uuidFrom);
    v.timestamp = r.field<QDateTime>("timestamp", snapshot::dateFrom);
    v.sessionID = r.optField<QUuid>("sessionID", snapshot::uuidFrom);
    v.agentID = r.optField<QUuid>("agentID", snapshot::uuidFrom);
    v.eventType = r.string("eventType");
    v.content = r.optString("content");
    v.toolName = r.optString("toolName");
    v.toolPayload = r.optString("toolPayload");
    v.subagentID = r.optString("subagentID");
    return v;
}

SyncWorkspaceDTO syncWorkspaceFrom(const Json& j, const std::string& path) {
    const sjson::Reader r(j, path);
    SyncWorkspaceDTO v;
    v.id = r.string("id");
    v.name = r.string("name");
    v.rootPath = r.string("rootPath");
    v.descriptionText = r.optString("descriptionText");
    v.isActive = r.boolean("isActive");
    v.createdAt = r.field<QDateTime>("createdAt", snapshot::dateFrom);
    v.lastAccessedAt = r.optField<QDateTime>("lastAccessedAt", snapshot::dateFrom);
    v.maxDepth = r.integer("maxDepth");
    v.deniedPatternsJSON = r.string("deniedPatternsJSON");
    v.metadataJSON = r.optString("metadataJSON");
    return v;
}

DatabaseSnapshotDTO databaseSnapshotFrom(const Json& j) {
    const sjson::Reader r(j);
    DatabaseSnapshotDTO v;
    v.sessions = r.list<SyncAgentSessionDTO>("sessions", syncSessionFrom);
    v.streamEvents = r.list<SyncPersistentStreamEventDTO>("streamEvents", syncStreamEventFrom);
    v.workspaces = r.list<SyncWorkspaceDTO>("workspaces", syncWorkspaceFrom);
    if (const Json* ids = r.optionalValue("deletedSessionIDs")) {
        const Json& list = sjson::asArray(*ids, r.pathOf("deletedSessionIDs"));
        std::vector<std::string> out;
        out.reserve(list.size());
        for (const Json& e : list) {
            // An element that is not a string is skipped, not refused: ["a", 5, null] gives one
            // ID. The strings are not checked to be UUIDs here.
            if (e.is_string()) {
                out.push_back(e.get_ref<const std::string&>());
            }
        }
        // Set even when nothing was kept, so an empty array stays distinct from an absent key.
        v.deletedSessionIDs = std::move(out);
    }
    return v;
}

namespace {

// Writes the document straight to text, byte for byte what dumping the
// document built by to_json() gives (keys in that order, no spaces), without
// building it first: a large store's document is written several times a
// minute.
class SnapshotWriter {
public:
    // Keeps a reference to the caller's text, which must outlive the writer. Several writers can
    // append to one text in turn, as the only other state is the comma flag.
    explicit SnapshotWriter(std::string& out) : m_out(out) {}

    // There is one comma flag and no stack, so a writer handles objects one after another, not one
    // inside another.
    void open() {
        m_out += '{';
        m_first = true;
    }
    void close() { m_out += '}'; }
    // The name goes out unescaped, so it must hold no quote, backslash or control character.
    void key(const char* name) {
        if (!m_first) {
            m_out += ',';
        }
        m_first = false;
        m_out += '"';
        m_out += name;
        m_out += "\":";
    }
    void text(const char* name, const std::string& value) {
        key(name);
        string(value);
    }
    // Without a value key() is not reached, so no comma is written and m_first stays right for the
    // next field.
    void text(const char* name, const std::optional<std::string>& value) {
        if (value) {
            text(name, *value);
        }
    }
    void date(const char* name, const QDateTime& value) {
        key(name);
        m_out += '"';
        // The formatted date has no character that JSON escapes, so it skips string().
        m_out += snapshot::formatDate(value);
        m_out += '"';
    }
    void date(const char* name, const std::optional<QDateTime>& value) {
        if (value) {
            date(name, *value);
        }
    }
    void uuid(const char* name, const QUuid& value) {
        key(name);
        m_out += '"';
        m_out += snapshot::uuidText(value);
        m_out += '"';
    }
    void uuid(const char* name, const std::optional<QUuid>& value) {
        if (value) {
            uuid(name, *value);
        }
    }
    void integer(const char* name, std::int64_t value) {
        key(name);
        m_out += std::to_string(value);
    }
    void integer(const char* name, const std::optional<std::int64_t>& value) {
        if (value) {
            integer(name, *value);
        }
    }
    void flag(const char* name, bool value) {
        key(name);
        m_out += value ? "true" : "false";
    }
    void string(const std::string& value) {
        // Plain ASCII with nothing to escape goes as it is; anything else
        // (escapes, other scripts, bytes that are not UTF-8) the way the JSON
        // library writes it.
        const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
            // Where char is signed, bytes from 0x80 up are negative; the cast puts them at 128 to
            // 255 for the range test.
            const auto u = static_cast<unsigned char>(c);
            return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
        });
        if (plain) {
            m_out += '"';
            m_out += value;
            m_out += '"';
        } else {
            // No indentation, and characters outside ASCII stay as UTF-8. The replace handler
            // writes U+FFFD for invalid bytes, where the library's default would throw and lose
            // the whole document.
            m_out += Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    }
    // Separates array elements. The flag belongs to the caller, since open() resets m_first for
    // each record.
    void comma(bool& first) {
        if (!first) {
            m_out += ',';
        }
        first = false;
    }

private:
    std::string& m_out;
    bool m_first = true;
};

// The keys of each record in the order the JSON library keeps them (sorted).
void write(SnapshotWriter& w, const SyncAgentSessionDTO& v) {
    // A new key goes in at its place in byte order, where capitals come before small letters;
    // elsewhere the text would differ from the dumped tree.
    w.open();
    w.uuid("agentID", v.agentID);
    w.date("createdAt", v.createdAt);
    w.uuid("id", v.id);
    w.integer("inputTokens", v.inputTokens);
    w.flag("isOpen", v.isOpen);
    w.text("memorySessionTag", v.memorySessionTag);
    w.integer("outputTokens", v.outputTokens);
    w.text("title", v.title);
    w.integer("totalTokens", v.totalTokens);
    w.date("updatedAt", v.updatedAt);
    w.text("workspaceId", v.workspaceId);
    w.text("workspaceName", v.workspaceName);
    w.text("workspacePath", v.workspacePath);
    w.close();
}

void write(SnapshotWriter& w, const SyncPersistentStreamEventDTO& v,
           const std::optional<QUuid>* session = nullptr) {
    w.open();
    w.uuid("agentID", v.agentID);
    w.text("content", v.content);
    w.text("eventType", v.eventType);
    w.uuid("id", v.id);
    // A session passed in replaces the event's own, but only when it holds a value: a pointer to
    // an empty optional falls back to v.sessionID and cannot clear it.
    w.uuid("sessionID", session && *session ? *session : v.sessionID);
    w.text("subagentID", v.subagentID);
    w.date("timestamp", v.timestamp);
    w.text("toolName", v.toolName);
    w.text("toolPayload", v.toolPayload);
    w.close();
}

void write(SnapshotWriter& w, const SyncWorkspaceDTO& v) {
    w.open();
    w.date("createdAt", v.createdAt);
    w.text("deniedPatternsJSON", v.deniedPatternsJSON);
    w.text("descriptionText", v.descriptionText);
    w.text("id", v.id);
    w.flag("isActive", v.isActive);
    w.date("lastAccessedAt", v.lastAccessedAt);
    w.integer("maxDepth", v.maxDepth);
    w.text("metadataJSON", v.metadataJSON);
    w.text("name", v.name);
    w.text("rootPath", v.rootPath);
    w.close();
}

template <class T> void writeList(std::string& out, const std::vector<T>& list) {
    out += '[';
    bool first = true;
    for (const T& item : list) {
        SnapshotWriter w(out);
        w.comma(first);
        write(w, item);
    }
    out += ']';
}

} // namespace

// eventSessions runs parallel to events: a value at index i is written as the sessionID of event
// i, without changing the event. It may be shorter than events, and those past its end keep their
// own.
std::string encodeSnapshotOf(const std::vector<SyncAgentSessionDTO>& sessions,
                             const std::vector<SyncPersistentStreamEventDTO>& events,
                             const std::vector<std::optional<QUuid>>& eventSessions,
                             const std::vector<SyncWorkspaceDTO>& workspaces,
                             const std::optional<std::vector<std::string>>& deletedSessionIDs) {
    std::string out;
    // A starting size that saves regrowing, not a limit: 1000 sessions and 10000 events reserve
    // 2880256 bytes.
    out.reserve(256 + sessions.size() * 320 + events.size() * 256);
    out += '{';
    // The top-level keys are sorted by hand as well, so this one comes first. Its trailing comma
    // needs no test, because "sessions" follows in every case.
    if (deletedSessionIDs) {
        out += "\"deletedSessionIDs\":[";
        bool first = true;
        SnapshotWriter w(out);
        for (const std::string& id : *deletedSessionIDs) {
            w.comma(first);
            w.string(id);
        }
        out += "],";
    }
    out += "\"sessions\":";
    writeList(out, sessions);
    out += ",\"streamEvents\":[";
    bool first = true;
    for (std::size_t i = 0; i < events.size(); ++i) {
        SnapshotWriter w(out);
        w.comma(first);
        write(w, events[i], i < eventSessions.size() ? &eventSessions[i] : nullptr);
    }
    out += "],\"workspaces\":";
    writeList(out, workspaces);
    out += '}';
    return out;
}

std::string encodeSnapshot(const DatabaseSnapshotDTO& snapshot) {
    // The empty list in third place leaves each event its own sessionID.
    return encodeSnapshotOf(snapshot.sessions, snapshot.streamEvents, {}, snapshot.workspaces,
                            snapshot.deletedSessionIDs);
}

DatabaseSnapshotDTO decodeSnapshot(std::string_view text) {
    // When the streaming reader gives no result, the text is read again from the start, so any
    // error the caller sees comes from the strict reader.
    if (auto read = decodeSnapshotStreaming(text)) {
        // Moves the decoded lists out instead of copying them.
        return *std::move(read);
    }
    // Whatever the streaming reader leaves: accepted or refused, with the
    // problem named, the strict way.
    return databaseSnapshotFrom(sjson::parse(text));
}
