#pragma once

// Shows Markdown through the Markdown page (marked, sanitised by DOMPurify).

#include "artifacts/web/ArtifactWebView.h"

class MarkdownWebView : public ArtifactWebView {
    Q_OBJECT
public:
    explicit MarkdownWebView(QWidget* parent = nullptr);

    // Builds the page for `markdown` and reloads it, every time.
    void update(const QString& markdown);
    using QWidget::update;
};
