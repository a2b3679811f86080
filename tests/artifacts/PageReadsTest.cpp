// The Artifacts page left while the gateway is slow: its listing ends with
// it and holds none of the host's connections.

#include "artifacts/ArtifactsPageModel.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/PageReadsRelease.h"

TEST(ArtifactsPageReads, EndWithTheirPageAndFreeTheConnections) {
    RuntimeFacadeRig rig;
    QTemporaryDir storeDir;
    ModelContainer store{storeDir.path()};
    const Json listing{{"artifacts", Json::array({Json{{"id", "a-1"},
                                                       {"session_id", "s-1"},
                                                       {"created_at", "2026-12-01T10:00:00Z"},
                                                       {"file_name", "main.py"},
                                                       {"artifact_type", "code"},
                                                       {"runtime_kind", "claude_agent_sdk"},
                                                       {"size_bytes", 1200}}})},
                       {"total", 1}};
    const testsupport::PageReadsCase page{
        .name = "Artifacts",
        .reads = {{"/api/v2/artifacts", listing}},
        .open =
            [&](RuntimeFacadeRig& r) {
                auto* model = new ArtifactsPageModel(*r.controller, store.mainContext(), r.bus);
                model->setShown(true);
                return model;
            },
        .loaded =
            [](QObject& p) {
                auto& model = static_cast<ArtifactsPageModel&>(p);
                return model.bodyState() == ArtifactsBodyState::list && model.artifacts().size() == 1;
            },
    };
    testsupport::expectLeftPagesReleaseTheirReads(rig, page);
}
