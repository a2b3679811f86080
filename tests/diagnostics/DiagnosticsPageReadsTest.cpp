// The diagnostics page left while the gateway holds its answers: its
// metrics, audit and health reads end with it (the health read also when it
// starts after a Master's ports check), and the next section's read goes out
// at once. The dashboard's refresh is the runtime's, shared with the status
// bar, and is not the page's to end.

#include "core/DetachedTask.h"
#include "core/PreferenceKeys.h"
#include "diagnostics/DiagnosticsView.h"
#include "diagnostics/SystemHealthChecks.h"

#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "support/PageReadsRelease.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;

namespace {
const QByteArray kHealth = "/api/v2/system/health";

struct DiagnosticsPages {
    QTemporaryDir home;
    RuntimeFacadeRig rig;
};

std::unique_ptr<QObject> diagnosticsPage(DiagnosticsPages& f) {
    auto* page = new DiagnosticsView(*f.rig.controller, {f.home.path(), {}}, 1h);
    page->resize(1000, 700);
    page->show();
    return std::unique_ptr<QObject>(page);
}

// The health panel's checks on a Master: the health read starts only once the
// ports (both the fake's, so both answer) were checked.
std::unique_ptr<QObject> healthAfterPorts(DiagnosticsPages& f) {
    if (!f.rig.prefs.isMaster()) {
        f.rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
        const int port = QUrl(f.rig.gateway.rootUrl()).port();
        f.rig.prefs.setInteger(PrefKey::detectedPortKey(QString::fromLatin1(ServiceId::gateway)), port);
        f.rig.prefs.setInteger(PrefKey::detectedPortKey(QString::fromLatin1(ServiceId::litellm)), port);
    }
    auto checks = std::make_unique<SystemHealthChecks>(*f.rig.controller,
                                                       SystemHealthChecks::Places{f.home.path(), {}});
    startDetached(checks->run());
    return checks;
}

struct PageCase {
    const char* name;
    std::vector<QByteArray> loads;
    std::function<std::unique_ptr<QObject>(DiagnosticsPages&)> open;
};

const PageCase kPages[] = {
    {"Diagnostics", {"/api/v2/diagnostics/metrics", "/api/v2/audit", kHealth}, diagnosticsPage},
    {"HealthAfterPortsCheck", {kHealth}, healthAfterPorts},
};

class DiagnosticsPageReads : public ::testing::TestWithParam<PageCase> {};
} // namespace

TEST_P(DiagnosticsPageReads, APageLeftEndsItsReads) {
    DiagnosticsPages f;
    const PageCase& page = GetParam();
    testsupport::expectLeftPagesReleaseTheirReads(f.rig.client, f.rig.gateway, page.loads,
                                                  [&] { return page.open(f); });
}

INSTANTIATE_TEST_SUITE_P(Pages, DiagnosticsPageReads, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             return std::string(info.param.name);
                         });
