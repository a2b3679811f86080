#include "artifacts/web/ArtifactWebPage.h"

#include "artifacts/web/ArtifactWebProfile.h"

#include <QColor>
#include <QWebEngineFullScreenRequest>

ArtifactWebPage::ArtifactWebPage(QObject* parent)
    : QWebEnginePage(ArtifactWebProfile::shared().profile(), parent) {
    // The surrounding view's colour shows through the page's transparent body.
    setBackgroundColor(Qt::transparent);
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
}

void ArtifactWebPage::loadOnce(const QUrl& url) {
    m_allowedUrl = url;
    load(url);
}

bool ArtifactWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame || m_allowedUrl.isEmpty() || url != m_allowedUrl) {
        return false;
    }
    m_allowedUrl.clear();
    return true;
}

QWebEnginePage* ArtifactWebPage::createWindow(WebWindowType) {
    return nullptr;
}

QStringList ArtifactWebPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
    return {};
}
