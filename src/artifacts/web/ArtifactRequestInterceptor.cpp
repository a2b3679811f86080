#include "artifacts/web/ArtifactRequestInterceptor.h"

#include "artifacts/ArtifactPages.h"

#include <QWebEngineUrlRequestInfo>

ArtifactRequestInterceptor::ArtifactRequestInterceptor(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent) {}

bool ArtifactRequestInterceptor::isAllowed(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String(ArtifactPages::kScheme) || scheme == QLatin1String("data");
}

void ArtifactRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // Qt 6 calls this on the UI thread, so the record needs no lock.
    if (isAllowed(info.requestUrl())) {
        return;
    }
    info.block(true);
    const QUrl url = info.requestUrl();
    m_blocked.append(url);
    if (m_blocked.size() > 100) {
        m_blocked.removeFirst();
    }
    emit requestBlocked(url);
}
