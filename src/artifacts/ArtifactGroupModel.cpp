#include "artifacts/ArtifactGroupModel.h"

// An index's internal id names its parent: 0 for a workspace; workspace row
// + 1 for a session; for an artifact also its session row + 1 in the upper
// 32 bits.
namespace {
constexpr quintptr kLow = 0xffffffffu;

quintptr sessionParentId(int workspaceRow) {
    return quintptr(workspaceRow) + 1;
}
quintptr artifactParentId(int workspaceRow, int sessionRow) {
    return sessionParentId(workspaceRow) | ((quintptr(sessionRow) + 1) << 32);
}
} // namespace

void ArtifactGroupModel::setGroups(std::vector<WorkspaceArtifactGroup> groups) {
    beginResetModel();
    m_groups = std::move(groups);
    endResetModel();
}

ArtifactGroupModel::NodeKind ArtifactGroupModel::kindOf(const QModelIndex& index) {
    const quintptr id = index.internalId();
    if (id == 0) {
        return NodeKind::workspace;
    }
    return (id >> 32) == 0 ? NodeKind::session : NodeKind::artifact;
}

const WorkspaceArtifactGroup* ArtifactGroupModel::workspaceAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return nullptr;
    }
    const quintptr id = index.internalId();
    const std::size_t row = id == 0 ? std::size_t(index.row()) : std::size_t((id & kLow) - 1);
    return row < m_groups.size() ? &m_groups[row] : nullptr;
}

const SessionArtifactGroup* ArtifactGroupModel::sessionAt(const QModelIndex& index) const {
    const WorkspaceArtifactGroup* workspace = workspaceAt(index);
    if (!workspace || kindOf(index) == NodeKind::workspace) {
        return nullptr;
    }
    const std::size_t row = kindOf(index) == NodeKind::session ? std::size_t(index.row())
                                                               : std::size_t((index.internalId() >> 32) - 1);
    return row < workspace->sessionGroups.size() ? &workspace->sessionGroups[row] : nullptr;
}

const Artifact* ArtifactGroupModel::artifactAt(const QModelIndex& index) const {
    if (kindOf(index) != NodeKind::artifact) {
        return nullptr;
    }
    const SessionArtifactGroup* session = sessionAt(index);
    const auto row = std::size_t(index.row());
    return session && row < session->artifacts.size() ? &session->artifacts[row] : nullptr;
}

bool ArtifactGroupModel::isLastInSession(const QModelIndex& index) const {
    const SessionArtifactGroup* session = sessionAt(index);
    return artifactAt(index) && std::size_t(index.row()) + 1 == session->artifacts.size();
}

QModelIndex ArtifactGroupModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || row >= rowCount(parent)) {
        return {};
    }
    if (!parent.isValid()) {
        return createIndex(row, 0, quintptr(0));
    }
    if (kindOf(parent) == NodeKind::workspace) {
        return createIndex(row, 0, sessionParentId(parent.row()));
    }
    return createIndex(row, 0, artifactParentId(int((parent.internalId() & kLow) - 1), parent.row()));
}

QModelIndex ArtifactGroupModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) {
        return {};
    }
    const quintptr id = child.internalId();
    if (id == 0) {
        return {};
    }
    const int workspaceRow = int((id & kLow) - 1);
    if ((id >> 32) == 0) {
        return createIndex(workspaceRow, 0, quintptr(0));
    }
    return createIndex(int((id >> 32) - 1), 0, sessionParentId(workspaceRow));
}

int ArtifactGroupModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return int(m_groups.size());
    }
    switch (kindOf(parent)) {
    case NodeKind::workspace: {
        const WorkspaceArtifactGroup* workspace = workspaceAt(parent);
        return workspace ? int(workspace->sessionGroups.size()) : 0;
    }
    case NodeKind::session: {
        const SessionArtifactGroup* session = sessionAt(parent);
        return session ? int(session->artifacts.size()) : 0;
    }
    case NodeKind::artifact:
        break;
    }
    return 0;
}

int ArtifactGroupModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant ArtifactGroupModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const NodeKind kind = kindOf(index);
    if (role == NodeKindRole) {
        return int(kind);
    }
    switch (kind) {
    case NodeKind::workspace: {
        const WorkspaceArtifactGroup* workspace = workspaceAt(index);
        if (!workspace) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return QString::fromStdString(workspace->workspaceName);
        }
        if (role == GroupKeyRole) {
            return QString::fromStdString(workspace->id);
        }
        break;
    }
    case NodeKind::session: {
        const SessionArtifactGroup* session = sessionAt(index);
        if (!session) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return QString::fromStdString(session->title);
        }
        if (role == CaptionRole) {
            return sessionGroupCaption(*session);
        }
        if (role == GroupKeyRole) {
            // A key of two parts; the separator cannot be confused with an id's own text
            // because the workspace part is length-prefixed.
            const QString workspaceId = QString::fromStdString(workspaceAt(index)->id);
            return QString::number(workspaceId.size()) + QLatin1Char(':') + workspaceId +
                   QString::fromStdString(session->id);
        }
        break;
    }
    case NodeKind::artifact: {
        const Artifact* artifact = artifactAt(index);
        if (artifact && role == Qt::DisplayRole) {
            return QString::fromStdString(artifact->title());
        }
        break;
    }
    }
    return {};
}
