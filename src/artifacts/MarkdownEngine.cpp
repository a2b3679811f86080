#include "artifacts/MarkdownEngine.h"

#include "artifacts/ArtifactPages.h"

namespace {

const char kEngineStyle[] = R"css(<style>
:root { color-scheme: dark; }
body { font-family: -apple-system, system-ui; color: #E5E5EA; background-color: transparent; padding: 8px; line-height: 1.6; font-size: 15px; }
pre { background: #1C1C1E; padding: 12px; border-radius: 8px; overflow-x: auto; border: 1px solid #38383A; }
code { font-family: 'SF Mono', Consolas, monospace; font-size: 14px; }
p > code, li > code { background: #2C2C2E; padding: 2px 6px; border-radius: 4px; }
</style>
)css";

const char kEngineScript[] = R"js(marked.setOptions({
  highlight: function (code, lang) {
    const language = hljs.getLanguage(lang) ? lang : 'plaintext';
    return hljs.highlight(code, { language: language }).value;
  },
  breaks: true,
  gfm: true
});
)js";

} // namespace

MarkdownEngine& MarkdownEngine::shared() {
    static MarkdownEngine engine;
    return engine;
}

QString MarkdownEngine::renderHTML(const QString& rawMarkdown, const QString& nonce) const {
    using namespace ArtifactPages;
    const QString escaped = escapeScriptString(rawMarkdown);
    const QString policy = contentSecurityPolicy(nonce);
    const QString token = nonceToken(nonce);
    const QString hljsBase = QStringLiteral("/ajax/libs/highlight.js/11.9.0");

    QString page;
    page.reserve(escaped.size() + 4096);
    page += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta http-equiv=\"Content-Security-Policy\" content=\"") +
            policy + QStringLiteral("\">\n");
    page += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    page += QStringLiteral("<script src=\"") +
            assetUrl(kNpmHost, QStringLiteral("/npm/marked/marked.min.js")) +
            QStringLiteral("\"></script>\n");
    page += QStringLiteral("<script src=\"") +
            assetUrl(kNpmHost, QStringLiteral("/npm/dompurify/dist/purify.min.js")) +
            QStringLiteral("\"></script>\n");
    page += QStringLiteral("<link rel=\"stylesheet\" href=\"") +
            assetUrl(kLibsHost, hljsBase + QStringLiteral("/styles/atom-one-dark.min.css")) +
            QStringLiteral("\">\n");
    page += QStringLiteral("<script src=\"") +
            assetUrl(kLibsHost, hljsBase + QStringLiteral("/highlight.min.js")) +
            QStringLiteral("\"></script>\n");
    page += QLatin1String(kEngineStyle);
    page += QStringLiteral("</head>\n<body>\n<div id=\"content\"></div>\n<script nonce=\"") + token +
            QStringLiteral("\">\n");
    page += QLatin1String(kEngineScript);
    page += QStringLiteral("const rawMarkdown = \"");
    page += escaped;
    page += QStringLiteral("\";\ndocument.getElementById('content').innerHTML = "
                           "DOMPurify.sanitize(marked.parse(rawMarkdown));\n</script>\n</body>\n</html>\n");
    return page;
}
