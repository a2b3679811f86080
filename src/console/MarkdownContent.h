#pragma once

// Assistant text as the console shows it: cut into prose and fenced code
// blocks, prose with inline marks only (emphasis, strong, inline code, links);
// headings, lists and tables stay as typed. Agent text is escaped before any
// mark becomes markup, so it can never inject HTML into a rich-text widget.

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

struct MarkdownSegment {
    enum class Kind { text, code };
    Kind kind = Kind::text;
    QString content;
    std::optional<QString> language;
    bool operator==(const MarkdownSegment&) const = default;
};

namespace markdown {

std::vector<MarkdownSegment> parseSegments(const QString& text);
// Where the text after the last closed code block begins (0: no closed block);
// parseSegments() makes that rest one prose segment unless it is blank.
qsizetype lastFenceEnd(const QString& text);

// One prose piece as rich text (HTML) that keeps blanks and line breaks.
// Links become anchors only for http, https and mailto; other links show
// their label as plain text.
QString inlineHtml(const QString& prose);

// Only these links may be opened, and only after the user confirms.
bool isOpenableLink(const QUrl& url);

// The header label of a code block: the language upper-cased, or "CODE".
QString codeLanguageLabel(const std::optional<QString>& language);

} // namespace markdown
