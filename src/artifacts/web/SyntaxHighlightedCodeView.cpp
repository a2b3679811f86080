#include "artifacts/web/SyntaxHighlightedCodeView.h"

#include "artifacts/ArtifactPages.h"

SyntaxHighlightedCodeView::SyntaxHighlightedCodeView(QWidget* parent) : ArtifactWebView(parent) {}

void SyntaxHighlightedCodeView::update(const QString& code, const QString& language) {
    showPage(ArtifactPages::codePage(code, language));
}
