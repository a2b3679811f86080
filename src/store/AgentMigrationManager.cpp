#include "store/AgentMigrationManager.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>

namespace {

std::string upperUuid(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// The last component of a file path; a trailing separator is ignored.
std::string lastPathComponent(const std::string& path) {
    QString p = QString::fromStdString(path);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) {
        p.chop(1);
    }
    if (p == QLatin1String("/")) {
        return "/";
    }
    return QFileInfo(p).fileName().toStdString();
}

} // namespace

void AgentMigrationManager::migrateLegacySessions(ModelContext& context, Preferences& preferences) {
    if (preferences.boolean(PrefKey::hasMigratedSessionsToV2_1)) {
        return;
    }
    // The sessions to migrate are in the file, not in the empty store in
    // memory that stands for it when it could not be opened.
    if (context.container().runsInMemory(AgentSession::entityDescription().configuration)) {
        std::cout << "AgentMigrationManager: The store is in memory for this launch; the migration waits for "
                     "a start on its file."
                  << std::endl;
        return;
    }
    try {
        const auto sessions = context.fetch<AgentSession>();
        bool changed = false;
        for (const auto& session : sessions) {
            const std::shared_ptr<PallexAgent> agent = session->agent();
            if (!session->memorySessionTag() || session->memorySessionTag()->empty()) {
                session->setMemorySessionTag("migrated_agent_" +
                                             (agent ? upperUuid(agent->id()) : "unknown_agent") +
                                             "_session_" + upperUuid(session->id()));
                changed = true;
            }
            if ((!session->workspaceId() || session->workspaceId()->empty()) && agent &&
                agent->workspacePath()) {
                const std::string path = *agent->workspacePath();
                session->setWorkspaceId(std::string("legacy_workspace"));
                session->setWorkspaceName(lastPathComponent(path));
                session->setWorkspacePath(path);
                changed = true;
            }
        }
        if (changed) {
            saveFor(context, sessions);
            std::cout << "AgentMigrationManager: Successfully migrated " << sessions.size()
                      << " legacy sessions." << std::endl;
        }
        preferences.setBoolean(PrefKey::hasMigratedSessionsToV2_1, true);
    } catch (const std::exception& e) {
        std::cout << "AgentMigrationManager: Failed to fetch sessions for migration - " << e.what()
                  << std::endl;
    }
}
