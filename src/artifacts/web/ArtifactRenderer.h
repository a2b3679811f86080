#pragma once

// Shows Markdown through the engine page of MarkdownEngine (marked with
// highlight.js for fenced code). The same contract as MarkdownWebView.

#include "artifacts/web/ArtifactWebView.h"

class ArtifactRenderer : public ArtifactWebView {
    Q_OBJECT
public:
    explicit ArtifactRenderer(QWidget* parent = nullptr);

    // Builds the page for `rawMarkdown` and reloads it, every time.
    void update(const QString& rawMarkdown);
    using QWidget::update;
};
