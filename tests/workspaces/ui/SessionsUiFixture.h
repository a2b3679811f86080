#pragma once

// A runtime controller over a fake gateway (Client role) with a real store in
// a temporary folder, for the session screens' tests.

#include "store/GatewayCacheStore.h"
#include "store/ModelContainer.h"
#include "store/PallexAgent.h"
#include "workspaces/WorkspaceModels.h"

#include "support/RuntimeFacadeRig.h"

#include <QWidget>

#include <memory>

struct SessionsUiFixture {
    RuntimeFacadeRig rig;
    QTemporaryDir storeDir;
    ModelContainer container{storeDir.path()};
    ModelContext& context = container.mainContext();
    GatewayCacheStore cache{context};

    static WorkspaceDTO workspace(const std::string& id = "ws-1", const std::string& name = "Website") {
        WorkspaceDTO w;
        w.id = id;
        w.name = name;
        w.rootPath = "/srv/" + name;
        w.createdAt = "2026-12-01T08:00:00Z";
        return w;
    }

    std::shared_ptr<PallexAgent> addAgent(const std::string& name,
                                          const std::string& engine = "antigravity") {
        auto agent = std::make_shared<PallexAgent>();
        agent->setName(name);
        agent->setEngineRawValue(engine);
        context.insert(agent);
        context.save();
        return agent;
    }
};

// A page that stands for the console, named by its session id.
inline QWidget* fakeConsole(const std::string& sessionId) {
    auto* page = new QWidget();
    page->setObjectName(QString::fromStdString("console:" + sessionId));
    return page;
}
