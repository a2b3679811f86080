#include "artifacts/ArtifactPages.h"

#include <QRegularExpression>

namespace ArtifactPages {

namespace {

const QString kPrismBase = QStringLiteral("/ajax/libs/prism/1.29.0");

QString libsUrl(const QString& path) {
    return assetUrl(kLibsHost, path);
}
QString npmUrl(const QString& path) {
    return assetUrl(kNpmHost, path);
}

// The added escapes of both script strings, after the page's own: "<" can no
// longer open "</script>", and the two line separators stay inside the string.
void escapeScriptBreakers(QString& text) {
    text.replace(QLatin1Char('<'), QLatin1String("\\x3c"));
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
}

QString headStart(const QString& nonce) {
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"") +
           contentSecurityPolicy(nonce) + QStringLiteral("\">\n");
}

// The box's own font size is the code's: each line of the box is as tall as
// its text, so the number column (drawn at the code's size) stays beside its
// lines however long the file.
const char kCodeStyle[] = R"css(<style>
* { margin: 0; padding: 0; box-sizing: border-box; }
body { background: transparent; color: #E8E9F0; font-family: 'SF Mono', 'Menlo', 'Consolas', monospace; font-size: 13px; line-height: 1.6; padding: 16px; -webkit-text-size-adjust: 100%; }
pre { background: #151623 !important; border: 1px solid #2A2D45; border-radius: 8px; padding: 16px; overflow-x: auto; -webkit-overflow-scrolling: touch; font-size: 12px !important; }
code { font-family: 'SF Mono', 'Menlo', 'Consolas', monospace !important; font-size: 12px !important; tab-size: 4; }
pre[class*="language-"] { background: #151623 !important; }
code[class*="language-"] { text-shadow: none !important; }
::selection { background: rgba(0, 212, 255, 0.25); }
.line-numbers .line-numbers-rows { border-right: 1px solid #2A2D45; }
.line-numbers .line-numbers-rows > span:before { color: #5C6080; }
@media (prefers-color-scheme: light) {
  body { background: transparent; color: #1C1C1E; }
  pre { background: #E5E5EA !important; border-color: #D1D1D6; }
  pre[class*="language-"] { background: #E5E5EA !important; }
  .line-numbers .line-numbers-rows { border-right-color: #D1D1D6; }
  .line-numbers .line-numbers-rows > span:before { color: #8E8E93; }
  ::selection { background: rgba(0, 122, 255, 0.25); }
}
</style>
)css";

const char kMarkdownStyle[] = R"css(<style>
body { background: transparent; color: #E8E9F0; font-family: -apple-system, BlinkMacSystemFont, 'SF Pro Text', sans-serif; font-size: 15px; line-height: 1.7; padding: 16px; -webkit-text-size-adjust: 100%; }
h1, h2, h3 { color: #E8E9F0; margin-top: 1.5em; }
h1 { font-size: 1.5em; border-bottom: 1px solid #2A2D45; padding-bottom: 0.4em; }
h2 { font-size: 1.3em; }
a { color: #00D4FF; }
code { font-family: 'SF Mono', Menlo, monospace; background: #151623; padding: 2px 6px; border-radius: 4px; font-size: 0.9em; }
pre code { display: block; padding: 12px; overflow-x: auto; }
blockquote { border-left: 3px solid #8B5CF6; padding-left: 12px; color: #8B8FA6; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #2A2D45; padding: 8px 12px; text-align: left; }
th { background: #151623; }
img { max-width: 100%; border-radius: 8px; }
::selection { background: rgba(0, 212, 255, 0.25); }
@media (prefers-color-scheme: light) {
  body { background: transparent; color: #1C1C1E; }
  h1, h2, h3 { color: #1C1C1E; }
  h1 { border-bottom-color: #D1D1D6; }
  a { color: #007AFF; }
  code { background: #E5E5EA; }
  blockquote { border-left-color: #5856D6; color: #636366; }
  th, td { border-color: #D1D1D6; }
  th { background: #E5E5EA; }
  ::selection { background: rgba(0, 122, 255, 0.25); }
}
</style>
)css";

} // namespace

QString assetUrl(const char* host, const QString& path) {
    return QLatin1String(kScheme) + QStringLiteral("://") + QLatin1String(host) + path;
}

QString nonceToken(const QString& nonce) {
    QString token;
    token.reserve(nonce.size());
    for (QChar c : nonce) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
            c == QLatin1Char('/') || c == QLatin1Char('=') || c == QLatin1Char('-') ||
            c == QLatin1Char('_')) {
            token.append(c);
        }
    }
    return token;
}

QString escapeCodeContent(const QString& code) {
    QString text = code;
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return text;
}

QString escapeTemplateLiteral(const QString& markdown) {
    QString text = markdown;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('`'), QLatin1String("\\`"));
    text.replace(QLatin1Char('$'), QLatin1String("\\$"));
    escapeScriptBreakers(text);
    return text;
}

QString escapeScriptString(const QString& markdown) {
    QString text = markdown;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.remove(QLatin1Char('\r'));
    escapeScriptBreakers(text);
    return text;
}

QString codeLanguageClassName(const QString& language) {
    // Anchored to the very end: "$" alone would let a trailing line feed through.
    static const QRegularExpression allowed(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_+#-]{1,32}")));
    return allowed.match(language).hasMatch() ? language : QStringLiteral("plaintext");
}

QString contentSecurityPolicy(const QString& nonce) {
    const QString scheme = QLatin1String(kScheme) + QLatin1Char(':');
    QString scripts = scheme;
    const QString token = nonceToken(nonce);
    if (!token.isEmpty()) {
        scripts += QStringLiteral(" 'nonce-") + token + QLatin1Char('\'');
    }
    return QStringLiteral("default-src 'none'; script-src ") + scripts + QStringLiteral("; style-src ") +
           scheme + QStringLiteral(" 'unsafe-inline'; img-src ") + scheme +
           QStringLiteral(" data:; base-uri 'none'; form-action 'none'");
}

QString codePage(const QString& code, const QString& language) {
    const QString escaped = escapeCodeContent(code);
    QString page;
    page.reserve(escaped.size() + 4096);
    page += headStart({});
    page += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
                           "maximum-scale=1.0\">\n");
    page += QStringLiteral("<link rel=\"stylesheet\" href=\"") +
            libsUrl(kPrismBase + QStringLiteral("/themes/prism-tomorrow.min.css")) + QStringLiteral("\">\n");
    // Tomorrow's light tokens are unreadable on the light box: in the light
    // appearance Prism's default theme colours them instead.
    page += QStringLiteral("<link rel=\"stylesheet\" href=\"") +
            libsUrl(kPrismBase + QStringLiteral("/themes/prism.min.css")) +
            QStringLiteral("\" media=\"(prefers-color-scheme: light)\">\n");
    // The plugin's own style sheet draws the number column; without it the
    // numbers are in the DOM but never shown.
    page += QStringLiteral("<link rel=\"stylesheet\" href=\"") +
            libsUrl(kPrismBase + QStringLiteral("/plugins/line-numbers/prism-line-numbers.min.css")) +
            QStringLiteral("\">\n");
    page += QLatin1String(kCodeStyle);
    page += QStringLiteral("</head>\n<body>\n<pre class=\"line-numbers\"><code class=\"language-") +
            codeLanguageClassName(language) + QStringLiteral("\">");
    page += escaped;
    page += QStringLiteral("</code></pre>\n");
    for (const char* script : {"/prism.min.js", "/plugins/autoloader/prism-autoloader.min.js",
                               "/plugins/line-numbers/prism-line-numbers.min.js"}) {
        page += QStringLiteral("<script src=\"") + libsUrl(kPrismBase + QLatin1String(script)) +
                QStringLiteral("\"></script>\n");
    }
    page += QStringLiteral("</body>\n</html>\n");
    return page;
}

QString appearanceScript(bool dark) {
    return QStringLiteral(R"js((function (dark) {
  if (!window.artifactLightRules) {
    window.artifactLightRules = [];
    for (const sheet of Array.from(document.styleSheets)) {
      let rules;
      try { rules = sheet.cssRules; } catch (e) { continue; }
      for (const rule of Array.from(rules)) {
        if (rule instanceof CSSMediaRule && rule.media.mediaText.indexOf('prefers-color-scheme: light') >= 0) {
          window.artifactLightRules.push(rule);
        }
      }
    }
  }
  for (const rule of window.artifactLightRules) { rule.media.mediaText = dark ? 'not all' : 'all'; }
  for (const link of document.querySelectorAll('link[media*="prefers-color-scheme: light"], link[data-light-media]')) {
    link.dataset.lightMedia = '1';
    link.media = dark ? 'not all' : 'all';
  }
  if (dark) { document.documentElement.style.colorScheme = 'dark'; }
  else { document.documentElement.style.removeProperty('color-scheme'); }
})()js") + (dark ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(");\n");
}

QString markdownPage(const QString& markdown, const QString& nonce) {
    const QString escaped = escapeTemplateLiteral(markdown);
    QString page;
    page.reserve(escaped.size() + 4096);
    page += headStart(nonce);
    page += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");
    page += QStringLiteral("<script src=\"") + npmUrl(QStringLiteral("/npm/marked/marked.min.js")) +
            QStringLiteral("\"></script>\n");
    page += QStringLiteral("<script src=\"") + npmUrl(QStringLiteral("/npm/dompurify/dist/purify.min.js")) +
            QStringLiteral("\"></script>\n");
    page += QLatin1String(kMarkdownStyle);
    page += QStringLiteral("</head>\n<body>\n<div id=\"content\"></div>\n<script nonce=\"") +
            nonceToken(nonce) +
            QStringLiteral("\">document.getElementById('content').innerHTML = "
                           "DOMPurify.sanitize(marked.parse(`");
    page += escaped;
    page += QStringLiteral("`));</script>\n</body>\n</html>\n");
    return page;
}

} // namespace ArtifactPages
