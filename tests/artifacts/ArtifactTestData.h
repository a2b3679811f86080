#pragma once

#include "artifacts/Artifact.h"

#include <QDateTime>

#include <string>

namespace artifacttest {

inline QDateTime moment() {
    return QDateTime::fromMSecsSinceEpoch(1'765'620'605'123, Qt::UTC);
}

// A record with every optional field absent.
inline Artifact bare(std::string id, ArtifactType type = ArtifactType::code, std::string title = "main.py",
                     std::string sessionId = "s1") {
    return Artifact(std::move(id), std::move(sessionId), std::nullopt, std::nullopt, std::nullopt, type,
                    std::move(title), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, moment());
}

inline Artifact full(std::string id, std::optional<std::string> content = "print(1)") {
    return Artifact(std::move(id), "s1", "w1", "Home", "claude", ArtifactType::code, "main.py", "python",
                    std::move(content), "cHJpbnQoMSk=", "/srv/w1/src/main.py", "src/main.py", "text/x-python",
                    1024, moment());
}

} // namespace artifacttest
