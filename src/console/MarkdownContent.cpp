#include "console/MarkdownContent.h"

#include <QRegularExpression>

namespace markdown {

namespace {

QString trimLineBreaks(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    while (begin < end && isBreak(s[begin])) {
        ++begin;
    }
    while (end > begin && isBreak(s[end - 1])) {
        --end;
    }
    return s.mid(begin, end - begin);
}

// Emphasis on text that is already escaped: the marks are plain ASCII and
// escaping leaves them alone, and escaped text holds no "<" to confuse.
QString emphasis(QString escaped) {
    static const QRegularExpression strongStars(QStringLiteral(R"(\*\*(?=\S)(.+?)(?<=\S)\*\*)"));
    static const QRegularExpression strongUnders(
        QStringLiteral(R"((?<![\w])__(?=\S)(.+?)(?<=\S)__(?![\w]))"));
    static const QRegularExpression emStars(QStringLiteral(R"(\*(?=\S)(.+?)(?<=\S)\*)"));
    static const QRegularExpression emUnders(QStringLiteral(R"((?<![\w])_(?=\S)(.+?)(?<=\S)_(?![\w]))"));
    static const QRegularExpression strike(QStringLiteral(R"(~~(?=\S)(.+?)(?<=\S)~~)"));
    escaped.replace(strongStars, QStringLiteral("<b>\\1</b>"));
    escaped.replace(strongUnders, QStringLiteral("<b>\\1</b>"));
    escaped.replace(emStars, QStringLiteral("<i>\\1</i>"));
    escaped.replace(emUnders, QStringLiteral("<i>\\1</i>"));
    escaped.replace(strike, QStringLiteral("<s>\\1</s>"));
    return escaped;
}

QString textWithLinks(const QString& raw) {
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]\n]+)\]\(([^)\s]+)\))"));
    QString out;
    qsizetype cursor = 0;
    auto it = link.globalMatch(raw);
    while (it.hasNext()) {
        const auto m = it.next();
        out += emphasis(raw.mid(cursor, m.capturedStart() - cursor).toHtmlEscaped());
        const QString label = emphasis(m.captured(1).toHtmlEscaped());
        const QUrl url(m.captured(2), QUrl::StrictMode);
        if (isOpenableLink(url)) {
            out += QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), label);
        } else {
            out += label;
        }
        cursor = m.capturedEnd();
    }
    out += emphasis(raw.mid(cursor).toHtmlEscaped());
    return out;
}

const QRegularExpression& fencePattern() {
    static const QRegularExpression fence(QStringLiteral("```([a-zA-Z0-9_+-]*)\\n?([\\s\\S]*?)```"));
    return fence;
}

} // namespace

std::vector<MarkdownSegment> parseSegments(const QString& text) {
    const MarkdownSegment whole{MarkdownSegment::Kind::text, text, std::nullopt};
    if (!text.contains(QStringLiteral("```"))) {
        return {whole};
    }
    const QRegularExpression& fence = fencePattern();
    if (!fence.isValid()) {
        return {whole};
    }
    std::vector<MarkdownSegment> out;
    qsizetype cursor = 0;
    auto it = fence.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (cursor < m.capturedStart()) {
            const QString piece = text.mid(cursor, m.capturedStart() - cursor);
            if (!piece.trimmed().isEmpty()) {
                out.push_back({MarkdownSegment::Kind::text, piece, std::nullopt});
            }
        }
        const QString language = m.captured(1);
        out.push_back({MarkdownSegment::Kind::code, trimLineBreaks(m.captured(2)),
                       language.isEmpty() ? std::nullopt : std::optional<QString>(language)});
        cursor = m.capturedEnd();
    }
    if (cursor < text.size()) {
        const QString rest = text.mid(cursor);
        if (!rest.trimmed().isEmpty()) {
            out.push_back({MarkdownSegment::Kind::text, rest, std::nullopt});
        }
    }
    if (out.empty()) {
        return {whole};
    }
    return out;
}

qsizetype lastFenceEnd(const QString& text) {
    if (!text.contains(QStringLiteral("```"))) {
        return 0;
    }
    qsizetype end = 0;
    auto it = fencePattern().globalMatch(text);
    while (it.hasNext()) {
        end = it.next().capturedEnd();
    }
    return end;
}

QString inlineHtml(const QString& prose) {
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    QString body;
    qsizetype cursor = 0;
    auto it = code.globalMatch(prose);
    while (it.hasNext()) {
        const auto m = it.next();
        body += textWithLinks(prose.mid(cursor, m.capturedStart() - cursor));
        body += QStringLiteral("<code>") + m.captured(1).toHtmlEscaped() + QStringLiteral("</code>");
        cursor = m.capturedEnd();
    }
    body += textWithLinks(prose.mid(cursor));
    return QStringLiteral("<span style=\"white-space: pre-wrap;\">") + body + QStringLiteral("</span>");
}

bool isOpenableLink(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto") {
        return !url.path().isEmpty();
    }
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QString codeLanguageLabel(const std::optional<QString>& language) {
    return language ? language->toUpper() : QStringLiteral("CODE");
}

} // namespace markdown
