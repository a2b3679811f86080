#include "artifacts/web/MarkdownWebView.h"

#include "artifacts/ArtifactPages.h"

MarkdownWebView::MarkdownWebView(QWidget* parent) : ArtifactWebView(parent) {}

void MarkdownWebView::update(const QString& markdown) {
    showPage(ArtifactPages::markdownPage(markdown, newNonce()));
}
