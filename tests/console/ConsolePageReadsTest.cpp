// Consoles left while the gateway holds its answers: the reads each console
// started (its session, its artifacts, a download) end with it, nothing is
// shown by a console that goes, and the next section's read goes out at once.

#include "console/ConsoleServices.h"
#include "console/GatewayConsoleView.h"
#include "console/GatewayConsoleViewModel.h"
#include "console/InspectorPanelView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ConsoleTestSupport.h"
#include "support/PageReadsRelease.h"

using consoletest::LoopbackGateway;
using testsupport::FakeReply;

namespace {
struct Consoles {
    LoopbackGateway loop;
    InMemoryConsoleEventCache cache;
};

GatewayConsoleView* shownConsole(Consoles& f) {
    auto* console = new GatewayConsoleView("s-1", f.cache, *f.loop.api);
    console->resize(1000, 700);
    console->show();
    return console;
}

// A console whose artifact's Open was pressed: the download is under way;
// its session answers at once.
std::unique_ptr<QObject> downloading(Consoles& f) {
    f.loop.gateway.on("GET", "/api/v2/sessions/s-1", FakeReply::detail(404, "Session not found"));
    f.loop.gateway.on("GET", "/api/v2/sessions/s-1/artifacts", FakeReply::json(Json::array()));
    GatewayConsoleView* console = shownConsole(f);
    emit console->inspector()->openArtifactRequested(QStringLiteral("art-1"), QString());
    return std::unique_ptr<QObject>(console);
}

struct PageCase {
    const char* name;
    std::vector<QByteArray> loads;
    std::function<std::unique_ptr<QObject>(Consoles&)> open;
};

const PageCase kPages[] = {
    {"SessionAndArtifacts",
     {"/api/v2/sessions/s-1", "/api/v2/sessions/s-1/artifacts"},
     [](Consoles& f) { return std::unique_ptr<QObject>(shownConsole(f)); }},
    {"ArtifactDownload", {"/api/v2/artifacts/art-1/export"}, downloading},
};

class ConsolePageReads : public ::testing::TestWithParam<PageCase> {};
} // namespace

TEST_P(ConsolePageReads, AConsoleLeftEndsItsReads) {
    Consoles f;
    const PageCase& page = GetParam();
    testsupport::expectLeftPagesReleaseTheirReads(*f.loop.client, f.loop.gateway, page.loads,
                                                  [&] { return page.open(f); });
}

INSTANTIATE_TEST_SUITE_P(Pages, ConsolePageReads, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             return std::string(info.param.name);
                         });
