#include "artifacts/ArtifactCatalog.h"

#include "core/DisplayFormat.h"
#include "core/IsoDateTime.h"
#include "core/KeyOrdering.h"
#include "gateway/RuntimeKind.h"
#include "artifacts/ArtifactRowContent.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// The standard 36-character form only, in either letter case.
std::optional<QUuid> sessionUuid(const std::string& text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(QAnyStringView(text.data(), qsizetype(text.size())));
    if (id.isNull()) {
        return std::nullopt;
    }
    return id;
}

bool newerFirst(const Artifact& a, const Artifact& b) {
    return a.createdAt() > b.createdAt();
}

bool isAscii(std::string_view text) {
    // Eight bytes at a time: every field of every artifact is checked on each keystroke.
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) {
            return false;
        }
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether `field` holds `lowered` (ASCII, lower case) ignoring ASCII letter
// case. Candidates are found with memchr, so long fields are skimmed rather
// than compared letter by letter.
bool containsAsciiLowered(std::string_view field, std::string_view lowered) {
    if (lowered.empty()) {
        return true;
    }
    if (lowered.size() > field.size()) {
        return false;
    }
    const char first = lowered.front();
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first;
    const std::size_t end = field.size() - lowered.size() + 1; // candidates start before this
    const auto next = [&](char c, std::size_t from) {
        const void* hit = from < end ? std::memchr(field.data() + from, c, end - from) : nullptr;
        return hit ? std::size_t(static_cast<const char*>(hit) - field.data()) : end;
    };
    std::size_t lower = next(first, 0);
    std::size_t upper = firstUpper == first ? end : next(firstUpper, 0);
    while (true) {
        const std::size_t at = std::min(lower, upper);
        if (at >= end) {
            return false;
        }
        std::size_t k = 1;
        while (k < lowered.size() && lowerAscii(field[at + k]) == lowered[k]) {
            ++k;
        }
        if (k == lowered.size()) {
            return true;
        }
        if (at == lower) {
            lower = next(first, at + 1);
        }
        if (at == upper) {
            upper = next(firstUpper, at + 1);
        }
    }
}

// The search text, prepared once for a whole list.
struct Needle {
    QString text;
    // Set when the text is ASCII: between ASCII texts, case folding is plain
    // ASCII lower-casing, so such fields are searched without conversion.
    std::optional<std::string> asciiLowered;

    explicit Needle(const QString& searchText) : text(searchText) {
        const std::string utf8 = searchText.toStdString();
        if (isAscii(utf8)) {
            std::string lowered(utf8.size(), '\0');
            std::transform(utf8.begin(), utf8.end(), lowered.begin(), lowerAscii);
            asciiLowered = std::move(lowered);
        }
    }

    bool foundIn(const std::string& field) const {
        if (asciiLowered) {
            // ASCII letters that match ignoring ASCII case match under full case folding too;
            // only a field with other letters can match in other ways.
            if (containsAsciiLowered(field, *asciiLowered)) {
                return true;
            }
            if (isAscii(field)) {
                return false;
            }
        }
        return QString::fromStdString(field).contains(text, Qt::CaseInsensitive);
    }
};

bool matches(const Artifact& artifact, const Needle& needle) {
    if (needle.foundIn(artifact.title())) {
        return true;
    }
    for (const auto* field :
         {&artifact.language(), &artifact.content(), &artifact.relativePath(), &artifact.workspaceName()}) {
        if (*field && needle.foundIn(**field)) {
            return true;
        }
    }
    return false;
}

// The first `count` user-perceived characters of a UTF-8 text.
std::string leadingCharacters(const std::string& text, int count) {
    const QString whole = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            end = whole.size();
            break;
        }
        end = next;
    }
    return whole.left(end).toStdString();
}

std::string runtimeSubtitle(const std::optional<std::string>& runtimeKind) {
    if (!runtimeKind) {
        return "runtime";
    }
    std::string text = *runtimeKind;
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

} // namespace

ArtifactSessionIndex::ArtifactSessionIndex(std::vector<ArtifactSessionInfo> sessions)
    : m_sessions(std::move(sessions)) {
    m_byId.reserve(qsizetype(m_sessions.size()));
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        if (!m_byId.contains(m_sessions[i].id)) {
            m_byId.insert(m_sessions[i].id, i);
        }
    }
}

const ArtifactSessionInfo* ArtifactSessionIndex::find(const std::string& sessionId) const {
    const std::optional<QUuid> id = sessionUuid(sessionId);
    if (!id) {
        return nullptr;
    }
    const auto it = m_byId.constFind(*id);
    return it == m_byId.constEnd() ? nullptr : &m_sessions[*it];
}

bool ArtifactSessionIndex::operator==(const ArtifactSessionIndex& other) const {
    if (m_sessions.size() != other.m_sessions.size()) {
        return false;
    }
    for (std::size_t i = 0; i < m_sessions.size(); ++i) {
        const ArtifactSessionInfo& a = m_sessions[i];
        const ArtifactSessionInfo& b = other.m_sessions[i];
        if (a.id != b.id || a.title != b.title || a.workspaceId != b.workspaceId ||
            a.workspaceName != b.workspaceName) {
            return false;
        }
    }
    return true;
}

ArtifactType inferArtifactType(const GatewayArtifact& document) {
    if (document.artifactType) {
        if (const auto type = artifactTypeFromRawValue(*document.artifactType)) {
            return *type;
        }
    }
    if (!document.mimeType) {
        return ArtifactType::file;
    }
    const std::string& mime = *document.mimeType;
    if (mime.find("json") != std::string::npos) {
        return ArtifactType::json;
    }
    if (mime.find("image") != std::string::npos) {
        return ArtifactType::image;
    }
    if (mime.find("text/markdown") != std::string::npos) {
        return ArtifactType::markdown;
    }
    if (mime.starts_with("text/")) {
        return ArtifactType::text;
    }
    return ArtifactType::file;
}

std::optional<QDateTime> readArtifactDate(const std::string& text) {
    return IsoDateTime::parse(QString::fromStdString(text));
}

QDateTime ArtifactFirstSeen::timeFor(const std::string& artifactId, const QDateTime& now) {
    return m_seen.try_emplace(artifactId, now).first->second;
}

void ArtifactFirstSeen::retainOnly(const std::vector<GatewayArtifact>& documents) {
    if (m_seen.empty()) {
        return;
    }
    std::unordered_map<std::string, QDateTime> kept;
    for (const GatewayArtifact& document : documents) {
        if (const auto it = m_seen.find(document.id); it != m_seen.end()) {
            kept.insert(*it);
        }
    }
    m_seen = std::move(kept);
}

Artifact makeArtifact(const GatewayArtifact& document, const ArtifactSessionIndex& sessions,
                      ArtifactFirstSeen& firstSeen, const QDateTime& now) {
    const ArtifactSessionInfo* session = sessions.find(document.sessionId);
    std::optional<std::string> workspaceId = document.workspaceId;
    if (!workspaceId && session) {
        workspaceId = session->workspaceId;
    }
    std::optional<std::string> workspaceName;
    if (session) {
        workspaceName = session->workspaceName;
    }
    std::optional<std::string> runtimeKind;
    if (document.runtimeKind) {
        runtimeKind = rawText(*document.runtimeKind);
    }
    std::string title = document.fileName       ? *document.fileName
                        : document.relativePath ? *document.relativePath
                                                : std::string("Unnamed Artifact");
    std::optional<std::string> url = document.absolutePath ? document.absolutePath : document.filePath;
    std::optional<QDateTime> createdAt = readArtifactDate(document.createdAt);
    if (!createdAt) {
        createdAt = firstSeen.timeFor(document.id, now);
    }
    return Artifact(document.id, document.sessionId, std::move(workspaceId), std::move(workspaceName),
                    std::move(runtimeKind), inferArtifactType(document), std::move(title), std::nullopt,
                    document.content, document.contentBase64, std::move(url), document.relativePath,
                    document.mimeType, document.sizeBytes, *createdAt);
}

std::vector<Artifact> buildArtifacts(const std::vector<GatewayArtifact>& documents,
                                     const ArtifactSessionIndex& sessions, ArtifactFirstSeen& firstSeen,
                                     const QDateTime& now) {
    std::vector<Artifact> artifacts;
    artifacts.reserve(documents.size());
    for (const GatewayArtifact& document : documents) {
        artifacts.push_back(makeArtifact(document, sessions, firstSeen, now));
    }
    std::stable_sort(artifacts.begin(), artifacts.end(), newerFirst);
    return artifacts;
}

bool matchesSearch(const Artifact& artifact, const QString& searchText) {
    return matches(artifact, Needle(searchText));
}

std::vector<const Artifact*> filterArtifactsInPlace(const std::vector<Artifact>& artifacts,
                                                    const std::optional<ArtifactType>& filterType,
                                                    const QString& searchText) {
    const Needle needle(searchText);
    std::vector<const Artifact*> kept;
    kept.reserve(artifacts.size());
    for (const Artifact& artifact : artifacts) {
        if (filterType && artifact.type() != *filterType) {
            continue;
        }
        if (!searchText.isEmpty() && !matches(artifact, needle)) {
            continue;
        }
        kept.push_back(&artifact);
    }
    return kept;
}

std::vector<Artifact> filterArtifacts(const std::vector<Artifact>& artifacts,
                                      const std::optional<ArtifactType>& filterType,
                                      const QString& searchText) {
    std::vector<Artifact> kept;
    for (const Artifact* artifact : filterArtifactsInPlace(artifacts, filterType, searchText)) {
        kept.push_back(*artifact);
    }
    return kept;
}

std::vector<WorkspaceArtifactGroup> groupArtifacts(const std::vector<Artifact>& artifacts,
                                                   const ArtifactSessionIndex& sessions) {
    std::vector<const Artifact*> all;
    all.reserve(artifacts.size());
    for (const Artifact& artifact : artifacts) {
        all.push_back(&artifact);
    }
    return groupArtifacts(all, sessions);
}

std::vector<WorkspaceArtifactGroup> groupArtifacts(const std::vector<const Artifact*>& artifacts,
                                                   const ArtifactSessionIndex& sessions) {
    // Artifacts are gathered and sorted by address and copied once, into their group.
    struct WorkspaceBucket {
        std::string key;
        std::vector<std::string> sessionKeys; // first seen first
        std::unordered_map<std::string, std::vector<const Artifact*>> bySession;
        // The name comes from the last artifact gathered here (and its stored session).
        const Artifact* nameArtifact = nullptr;
        const ArtifactSessionInfo* nameSession = nullptr;
    };
    // What a session's heading shows comes from its stored session (looked up
    // once per session, not per artifact) and from its last artifact. The
    // list its artifacts went to last is kept: the next one nearly always
    // goes to the same one.
    struct SessionSlot {
        const ArtifactSessionInfo* info = nullptr;
        const Artifact* last = nullptr;
        std::string workspaceKey;
        std::size_t bucket = 0;
        std::vector<const Artifact*>* list = nullptr;
    };
    std::vector<WorkspaceBucket> buckets; // first seen first
    std::unordered_map<std::string, std::size_t> bucketOf;
    std::unordered_map<std::string, SessionSlot> sessionSlots;
    static const std::string unknownSession("unknown-session");
    static const std::string unknownWorkspace("unknown");

    for (const Artifact* entry : artifacts) {
        const Artifact& artifact = *entry;
        const std::string& sessionKey = artifact.sessionId().empty() ? unknownSession : artifact.sessionId();
        auto [found, newSession] = sessionSlots.try_emplace(sessionKey);
        SessionSlot& slot = found->second;
        if (newSession) {
            slot.info = sessions.find(artifact.sessionId());
        }
        // Later artifacts overwrite what earlier ones recorded.
        slot.last = entry;
        const ArtifactSessionInfo* session = slot.info;
        const std::string& workspaceKey = artifact.workspaceId()            ? *artifact.workspaceId()
                                          : session && session->workspaceId ? *session->workspaceId
                                                                            : unknownWorkspace;
        if (!slot.list || slot.workspaceKey != workspaceKey) {
            auto [at, added] = bucketOf.try_emplace(workspaceKey, buckets.size());
            if (added) {
                buckets.push_back({workspaceKey, {}, {}, nullptr, nullptr});
            }
            WorkspaceBucket& bucket = buckets[at->second];
            auto [list, firstInSession] = bucket.bySession.try_emplace(sessionKey);
            if (firstInSession) {
                bucket.sessionKeys.push_back(sessionKey);
            }
            slot.workspaceKey = workspaceKey;
            slot.bucket = at->second;
            slot.list = &list->second; // a map's elements stay where they are
        }
        WorkspaceBucket& bucket = buckets[slot.bucket];
        bucket.nameArtifact = entry;
        bucket.nameSession = session;
        slot.list->push_back(entry);
    }

    std::unordered_map<std::string, std::string> workspaceNames;
    for (const WorkspaceBucket& bucket : buckets) {
        workspaceNames[bucket.key] =
            bucket.nameArtifact->workspaceName()                      ? *bucket.nameArtifact->workspaceName()
            : bucket.nameSession && bucket.nameSession->workspaceName ? *bucket.nameSession->workspaceName
                                                                      : std::string("Workspace");
    }
    std::unordered_map<std::string, std::string> sessionTitles;
    std::unordered_map<std::string, std::string> sessionSubtitles;
    for (const auto& [key, slot] : sessionSlots) {
        sessionTitles[key] = slot.info && slot.info->title ? *slot.info->title : leadingCharacters(key, 8);
        sessionSubtitles[key] = runtimeSubtitle(slot.last->runtimeKind());
    }

    std::vector<WorkspaceArtifactGroup> groups;
    groups.reserve(buckets.size());
    for (WorkspaceBucket& bucket : buckets) {
        WorkspaceArtifactGroup group{bucket.key, workspaceNames[bucket.key], {}};
        group.sessionGroups.reserve(bucket.sessionKeys.size());
        for (const std::string& key : bucket.sessionKeys) {
            std::vector<const Artifact*>& list = bucket.bySession[key];
            std::stable_sort(list.begin(), list.end(),
                             [](const Artifact* a, const Artifact* b) { return newerFirst(*a, *b); });
            std::vector<Artifact> copies;
            copies.reserve(list.size());
            for (const Artifact* artifact : list) {
                copies.push_back(*artifact);
            }
            group.sessionGroups.push_back(
                {key, sessionTitles[key], sessionSubtitles[key], std::move(copies)});
        }
        std::stable_sort(group.sessionGroups.begin(), group.sessionGroups.end(),
                         [](const SessionArtifactGroup& a, const SessionArtifactGroup& b) {
                             // A group without artifacts counts as the distant past.
                             if (a.artifacts.empty() || b.artifacts.empty()) {
                                 return !a.artifacts.empty() && b.artifacts.empty();
                             }
                             return newerFirst(a.artifacts.front(), b.artifacts.front());
                         });
        groups.push_back(std::move(group));
    }
    // Normalise each name once, not at every comparison.
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        order.emplace_back(KeyOrdering::nfc(groups[i].workspaceName), i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return KeyOrdering::codePointLess(a.first, b.first);
    });
    std::vector<WorkspaceArtifactGroup> sorted;
    sorted.reserve(groups.size());
    for (const auto& entry : order) {
        sorted.push_back(std::move(groups[entry.second]));
    }
    return sorted;
}

std::int64_t totalKnownSize(const std::vector<Artifact>& artifacts) {
    std::int64_t total = 0;
    for (const Artifact& artifact : artifacts) {
        if (!artifact.sizeBytes()) {
            continue;
        }
        std::int64_t sum = 0;
        if (__builtin_add_overflow(total, *artifact.sizeBytes(), &sum)) {
            sum = *artifact.sizeBytes() > 0 ? std::numeric_limits<std::int64_t>::max()
                                            : std::numeric_limits<std::int64_t>::min();
        }
        total = sum;
    }
    return total;
}

ArtifactSummary summarizeArtifacts(const std::vector<Artifact>& artifacts) {
    ArtifactSummary summary;
    const std::size_t count = artifacts.size();
    summary.countText =
        QString::number(count) + QStringLiteral(" artifact") + (count == 1 ? QString() : QStringLiteral("s"));
    if (const std::int64_t total = totalKnownSize(artifacts); total > 0) {
        summary.sizeText = DisplayFormat::byteCount(total);
    }
    return summary;
}

std::vector<ArtifactChip> artifactChips() {
    std::vector<ArtifactChip> chips{{QStringLiteral("All"), std::nullopt}};
    for (ArtifactType type : {ArtifactType::code, ArtifactType::markdown, ArtifactType::json,
                              ArtifactType::image, ArtifactType::diff, ArtifactType::file}) {
        chips.push_back({artifactKindLabel(type), type});
    }
    return chips;
}

Artifact remoteArtifactRecord(GatewayArtifact g, ArtifactType kind, const std::string& listedTitle,
                              const QDateTime& now) {
    std::string title = g.fileName ? *g.fileName : g.relativePath ? *g.relativePath : listedTitle;
    std::optional<std::string> runtimeKind;
    if (g.runtimeKind) {
        runtimeKind = rawText(*g.runtimeKind);
    }
    const QDateTime created = IsoDateTime::parse(QString::fromStdString(g.createdAt)).value_or(now);
    return Artifact(g.id, g.sessionId, g.workspaceId, std::nullopt, std::move(runtimeKind), kind,
                    std::move(title), std::nullopt, std::move(g.content), std::move(g.contentBase64),
                    g.absolutePath ? g.absolutePath : g.filePath, g.relativePath, g.mimeType, g.sizeBytes,
                    created);
}
