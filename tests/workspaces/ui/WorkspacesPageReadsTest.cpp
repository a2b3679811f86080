// The workspace and session pages left while the gateway holds its answers:
// the reads each page started end with it, and the next section's read goes
// out at once. (A workspace's detail lists its sessions from the store; it
// reads nothing from the gateway.)

#include "workspaces/ui/RemoteFileBrowserView.h"
#include "workspaces/ui/SessionsHubView.h"
#include "workspaces/ui/SessionsView.h"
#include "workspaces/ui/WorkspaceHubView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "SessionsUiFixture.h"
#include "support/PageReadsRelease.h"

namespace {
std::unique_ptr<QObject> shown(QWidget* page) {
    page->resize(1000, 700);
    page->show();
    return std::unique_ptr<QObject>(page);
}

struct PageCase {
    const char* name;
    std::vector<QByteArray> loads;
    std::function<std::unique_ptr<QObject>(SessionsUiFixture&)> open;
};

const PageCase kPages[] = {
    {"WorkspaceHub",
     {"/api/v2/workspaces"},
     [](SessionsUiFixture& f) {
         return shown(new WorkspaceHubView(*f.rig.controller, f.rig.prefs, f.rig.bus));
     }},
    {"SessionsHub",
     {"/api/v2/sessions"},
     [](SessionsUiFixture& f) {
         return shown(
             new SessionsHubView(new SessionsView(*f.rig.controller, f.context, f.cache, f.rig.bus)));
     }},
    {"GatewayFolderBrowser",
     {"/api/v2/workspaces/browse"},
     [](SessionsUiFixture& f) {
         return shown(new RemoteFileBrowserView(
             *f.rig.controller, RemoteFileBrowserMode::folder, [](const QString&) {}, [] {}));
     }},
};

class WorkspacesPageReads : public ::testing::TestWithParam<PageCase> {};
} // namespace

TEST_P(WorkspacesPageReads, APageLeftEndsItsReads) {
    SessionsUiFixture f;
    const PageCase& page = GetParam();
    testsupport::expectLeftPagesReleaseTheirReads(f.rig.client, f.rig.gateway, page.loads,
                                                  [&] { return page.open(f); });
}

INSTANTIATE_TEST_SUITE_P(Pages, WorkspacesPageReads, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             return std::string(info.param.name);
                         });
