#pragma once

// The engine page: marked with highlight.js for fenced code, line breaks on
// single newlines and GitHub-flavoured Markdown. Stateless; one shared
// instance, safe to call from any thread.

#include <QString>

class MarkdownEngine {
public:
    static MarkdownEngine& shared();

    // The complete page for `rawMarkdown`. Its one inline script carries
    // `nonce`, the only inline script the page's security policy lets run.
    QString renderHTML(const QString& rawMarkdown, const QString& nonce) const;
};
