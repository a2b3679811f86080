#pragma once

// Shows source code through the code page (Prism with line numbers).

#include "artifacts/web/ArtifactWebView.h"

class SyntaxHighlightedCodeView : public ArtifactWebView {
    Q_OBJECT
public:
    explicit SyntaxHighlightedCodeView(QWidget* parent = nullptr);

    // Builds the page for `code` and reloads it, every time.
    void update(const QString& code, const QString& language);
    using QWidget::update;
};
