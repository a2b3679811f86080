#pragma once

// The artifacts page's list, worked out without widgets: records built from
// the gateway's documents and the stored sessions, the kind and search
// filters, the workspace/session grouping and the summary line.

#include "artifacts/Artifact.h"
#include "artifacts/ArtifactGroups.h"
#include "core/IdHash.h"
#include "gateway/SessionDocuments.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What the page reads of one stored agent session.
struct ArtifactSessionInfo {
    QUuid id;
    std::optional<std::string> title;
    std::optional<std::string> workspaceId;
    std::optional<std::string> workspaceName;
};

// The stored sessions by id. A gateway session id finds its session as a
// UUID, whatever the letter case of its hex digits; the first of several
// records with one id wins, as the store lists them.
class ArtifactSessionIndex {
public:
    ArtifactSessionIndex() = default;
    explicit ArtifactSessionIndex(std::vector<ArtifactSessionInfo> sessions);

    const ArtifactSessionInfo* find(const std::string& sessionId) const;
    const std::vector<ArtifactSessionInfo>& sessions() const { return m_sessions; }

    bool operator==(const ArtifactSessionIndex& other) const;

private:
    std::vector<ArtifactSessionInfo> m_sessions;
    IdMap<std::size_t> m_byId;
};

// The kind of a gateway document: its "artifact_type" when that is exactly a
// raw value, else by its MIME type; the file name is never consulted.
ArtifactType inferArtifactType(const GatewayArtifact& document);

// The record the remote detail shows for the gateway's document. The kind is
// given by the caller (the list's rule); `listedTitle` is the last resort for
// the title and `now` the date of an unreadable creation time.
// The document's content and Base64 are moved into the record.
Artifact remoteArtifactRecord(GatewayArtifact document, ArtifactType kind, const std::string& listedTitle,
                              const QDateTime& now);

// A gateway time, with or without fractional seconds; nothing when unreadable.
std::optional<QDateTime> readArtifactDate(const std::string& text);

// Unreadable creation times take the time their artifact was first seen, so
// it keeps its place across reloads instead of jumping to the top each time.
class ArtifactFirstSeen {
public:
    QDateTime timeFor(const std::string& artifactId, const QDateTime& now);
    // Forgets artifacts the gateway no longer lists.
    void retainOnly(const std::vector<GatewayArtifact>& documents);
    std::size_t size() const { return m_seen.size(); }

private:
    std::unordered_map<std::string, QDateTime> m_seen;
};

Artifact makeArtifact(const GatewayArtifact& document, const ArtifactSessionIndex& sessions,
                      ArtifactFirstSeen& firstSeen, const QDateTime& now);

// Every document as a record, newest first (stable: equal times keep the
// gateway's order). Two documents with one id give two records.
std::vector<Artifact> buildArtifacts(const std::vector<GatewayArtifact>& documents,
                                     const ArtifactSessionIndex& sessions, ArtifactFirstSeen& firstSeen,
                                     const QDateTime& now);

// Whether `searchText` (as typed, not trimmed) is in the title, language,
// content, relative path or workspace name, ignoring letter case.
bool matchesSearch(const Artifact& artifact, const QString& searchText);

std::vector<Artifact> filterArtifacts(const std::vector<Artifact>& artifacts,
                                      const std::optional<ArtifactType>& filterType,
                                      const QString& searchText);
// The same, pointing into `artifacts` instead of copying them.
std::vector<const Artifact*> filterArtifactsInPlace(const std::vector<Artifact>& artifacts,
                                                    const std::optional<ArtifactType>& filterType,
                                                    const QString& searchText);

// Workspaces by name (code points after NFC), inside each the sessions whose
// newest artifact is newest first, inside each the artifacts newest first.
std::vector<WorkspaceArtifactGroup> groupArtifacts(const std::vector<Artifact>& artifacts,
                                                   const ArtifactSessionIndex& sessions);
std::vector<WorkspaceArtifactGroup> groupArtifacts(const std::vector<const Artifact*>& artifacts,
                                                   const ArtifactSessionIndex& sessions);

// The sum of the known sizes, held at the int64 limits instead of overflowing.
std::int64_t totalKnownSize(const std::vector<Artifact>& artifacts);

struct ArtifactSummary {
    QString countText;               // "1 artifact", "2 artifacts"
    std::optional<QString> sizeText; // only when the total is above 0
};
ArtifactSummary summarizeArtifacts(const std::vector<Artifact>& artifacts);

// The chips in order: "All" (no kind), then the kinds that have one.
struct ArtifactChip {
    QString label;
    std::optional<ArtifactType> type;
};
std::vector<ArtifactChip> artifactChips();
