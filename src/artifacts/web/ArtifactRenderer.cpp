#include "artifacts/web/ArtifactRenderer.h"

#include "artifacts/MarkdownEngine.h"

ArtifactRenderer::ArtifactRenderer(QWidget* parent) : ArtifactWebView(parent) {}

void ArtifactRenderer::update(const QString& rawMarkdown) {
    showPage(MarkdownEngine::shared().renderHTML(rawMarkdown, newNonce()));
}
