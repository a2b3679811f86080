// The artifact detail readied ahead, as the Artifacts section and a console
// with artifacts do: the plugin is loaded off the window's thread and the web
// engine started on a turn of its own. An artifact opened before that is done
// shows the frame at once and its detail when the plugin is there; one closed
// before that leaves nothing behind. A process of its own: the plugin and the
// engine load once per process.

#include "artifacts/ArtifactDetailPlugin.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/SessionDocuments.h"
#include "runtime/RuntimeController.h"

#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

#include "support/FakeGateway.h"
#include "support/PluginPageShown.h"
#include "support/TestSupport.h"

namespace {

ArtifactDetailRequest markdownRequest() {
    ArtifactDetailRequest request;
    request.artifactId = "notes";
    request.title = QStringLiteral("notes.md");
    request.artifact =
        Artifact("notes", "s", std::nullopt, std::nullopt, std::nullopt, ArtifactType::markdown, "notes.md",
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, QDateTime::currentDateTimeUtc());
    request.isFullscreen = [] { return false; };
    request.setFullscreen = [](bool) {};
    return request;
}

} // namespace

TEST(ArtifactDetailAhead, OpenedDuringThePreparationItShowsItsPage) {
    REQUIRE_TEST_KEYRING();
    qputenv("CORVENAL_PLUGIN_DIR", CORVENAL_PLUGIN_DIR);
    static testsupport::TempHome home;
    testsupport::FakeGateway gateway;
    GatewayArtifact document;
    document.id = "notes";
    document.sessionId = "s";
    document.fileName = "notes.md";
    document.mimeType = "text/markdown";
    document.createdAt = "2026-12-13T09:30:05Z";
    document.content = "# Notes\n\n- one\n- two\n";
    gateway.on("GET", "/api/v2/artifacts/notes", testsupport::FakeReply::json(wire::toJson(document)));
    Preferences& prefs = Preferences::shared();
    prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    prefs.setText(QString::fromLatin1(PrefKey::antigravityEndpoint), gateway.rootUrl());
    RuntimeController::shared();

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    window.resize(900, 700);
    window.show();
    ASSERT_FALSE(isArtifactDetailPrepared());

    prepareArtifactDetailAhead();
    // Both opened while the plugin loads: neither waits for it here. The
    // first is closed before it is there.
    QPointer<QWidget> closed = createPluginArtifactDetail(markdownRequest());
    QWidget* opened = createPluginArtifactDetail(markdownRequest());
    EXPECT_EQ(closed->objectName(), QStringLiteral("artifactDetailPending"));
    EXPECT_EQ(opened->objectName(), QStringLiteral("artifactDetailPending"));
    EXPECT_NE(opened->findChild<ArtifactDetailFrame*>(), nullptr);
    delete closed.data();
    layout->addWidget(opened);

    ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::pluginPageShown(*opened); },
                                       std::chrono::seconds(120)));
    EXPECT_TRUE(isArtifactDetailPrepared());
    // The plugin's detail took the frame's place.
    EXPECT_NE(opened->findChild<QWidget*>(QStringLiteral("remoteArtifactDetail")), nullptr);
    EXPECT_EQ(opened->findChild<ArtifactDetailFrame*>(), nullptr);

    // Once prepared, the plugin's own detail comes at once.
    std::unique_ptr<QWidget> next(createPluginArtifactDetail(markdownRequest()));
    EXPECT_STREQ(next->metaObject()->className(), "RemoteArtifactDetailView");
    layout->addWidget(next.get());
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::pluginPageShown(*next); },
                                       std::chrono::seconds(120)));
    delete opened;
}
