#include "artifacts/ArtifactGroups.h"

QString sessionGroupCaption(const SessionArtifactGroup& group) {
    const std::size_t count = group.artifacts.size();
    return QString::number(count) + QStringLiteral(" file") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" \u00B7 ") + QString::fromStdString(group.subtitle);
}

void ArtifactSelection::select(const Artifact& artifact) {
    m_selected = artifact;
    emit changed();
}

void ArtifactSelection::clear() {
    m_selected.reset();
    emit changed();
}
