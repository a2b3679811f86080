#pragma once

// The workspace and session groups of the artifact list, as the artifacts
// page builds them, and the page's selection that the list writes. Plain
// values: the views never change a group.

#include "artifacts/Artifact.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

struct SessionArtifactGroup {
    std::string id; // the session key
    std::string title;
    std::string subtitle;
    std::vector<Artifact> artifacts; // shown in this order

    bool operator==(const SessionArtifactGroup&) const = default;
};

struct WorkspaceArtifactGroup {
    std::string id; // the workspace key
    std::string workspaceName;
    std::vector<SessionArtifactGroup> sessionGroups; // shown in this order

    bool operator==(const WorkspaceArtifactGroup&) const = default;
};

// The second heading line of a session: "3 files · <subtitle>".
QString sessionGroupCaption(const SessionArtifactGroup& group);

// The page's selected artifact. The page owns it; the list only writes it, a
// tap on the selected row writing the same record again.
class ArtifactSelection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<Artifact>& selected() const { return m_selected; }
    void select(const Artifact& artifact);
    void clear();

signals:
    // After every write, also one that keeps the same record.
    void changed();

private:
    std::optional<Artifact> m_selected;
};
