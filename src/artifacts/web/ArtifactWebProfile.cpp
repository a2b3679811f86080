#include "artifacts/web/ArtifactWebProfile.h"

#include "artifacts/ArtifactPages.h"
#include "artifacts/web/ArtifactRequestInterceptor.h"
#include "artifacts/web/ArtifactWebScheme.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {
bool profileMade = false;
} // namespace

ArtifactWebProfile& ArtifactWebProfile::shared() {
    static ArtifactWebProfile instance;
    profileMade = true;
    return instance;
}

bool ArtifactWebProfile::isMade() {
    return profileMade;
}

ArtifactWebProfile::ArtifactWebProfile() {
    // A profile without a storage name is off the record. It belongs to the
    // application object, so it outlives every view's page.
    m_profile = new QWebEngineProfile(QCoreApplication::instance());
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_handler = new ArtifactSchemeHandler(m_profile);
    m_profile->installUrlSchemeHandler(QByteArray(ArtifactPages::kScheme), m_handler);
    m_interceptor = new ArtifactRequestInterceptor(m_profile);
    m_profile->setUrlRequestInterceptor(m_interceptor);

    QWebEngineSettings* settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
}
