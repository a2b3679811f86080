#pragma once

// The workspace -> session -> artifact tree as one item model, so the list
// draws thousands of artifacts as delegate rows instead of a widget per row.
// Widget-free.

#include "artifacts/ArtifactGroups.h"

#include <QAbstractItemModel>

#include <vector>

class ArtifactGroupModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class NodeKind { workspace, session, artifact };
    enum Role {
        NodeKindRole = Qt::UserRole + 1, // NodeKind as int
        // The key under which a group keeps its expanded state: the workspace
        // id, or the workspace and session ids (a session's state belongs to
        // its card). Empty for an artifact.
        GroupKeyRole,
        CaptionRole, // a session's second heading line
    };

    using QAbstractItemModel::QAbstractItemModel;

    void setGroups(std::vector<WorkspaceArtifactGroup> groups);
    const std::vector<WorkspaceArtifactGroup>& groups() const { return m_groups; }

    static NodeKind kindOf(const QModelIndex& index);
    const WorkspaceArtifactGroup* workspaceAt(const QModelIndex& index) const;
    const SessionArtifactGroup* sessionAt(const QModelIndex& index) const;
    const Artifact* artifactAt(const QModelIndex& index) const;
    // Whether the artifact is the last of its session.
    bool isLastInSession(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<WorkspaceArtifactGroup> m_groups;
};
