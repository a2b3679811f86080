// The artifact detail plugin: the remote detail view and the web views it
// shows code and Markdown in, over the host application's runtime facade.

#include "artifacts/ArtifactDetailPlugin.h"
#include "artifacts/detail/RemoteArtifactDetailView.h"
#include "artifacts/web/ArtifactWebEngine.h"
#include "runtime/RuntimeController.h"

#include <QObject>

class ArtifactDetailPluginMain : public QObject, public ArtifactDetailPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ArtifactDetailPlugin_iid)
    Q_INTERFACES(ArtifactDetailPlugin)
public:
    ArtifactDetailPluginMain() {
        // Loaded before any web engine object exists, so the engine still
        // takes the scheme (it locks its schemes when its first profile is
        // made) and starts on the software renderer. The OpenGL context comes
        // when the engine starts.
        prepareArtifactWebEngineSettings();
    }

    QWidget* createDetail(const ArtifactDetailRequest& request) override {
        if (!request.artifact) {
            return new ArtifactDetailFrame(request);
        }
        RuntimeController& controller = RuntimeController::shared();
        return new RemoteArtifactDetailView(
            controller, *request.artifact, {request.isFullscreen, request.setFullscreen},
            {request.onClose, request.onDelete}, controller.nodeRole() == RuntimeNodeRole::master);
    }

    void startWebEngine() override { startArtifactWebEngine(); }

    bool isWebEngineStarted() const override { return isArtifactWebEngineStarted(); }
};

#include "ArtifactDetailPluginMain.moc"
