#pragma once

// The HTML pages the artifact web views show, built as plain text without
// widgets or a web engine, so every escape and every link is tested headless.
//
// The pages load their scripts and style sheets from the application's own URL
// scheme, never from the network: one host per former content-delivery
// network, each serving the files pinned in third_party/web. The page itself
// comes from the same scheme (host "page"), so it is not bound by the size
// limit of an HTML string handed to the view.

#include <QString>

namespace ArtifactPages {

inline constexpr char kScheme[] = "corvenal-artifact";
// Serves the marked library and DOMPurify ("/npm/...").
inline constexpr char kNpmHost[] = "npm-assets";
// Serves Prism and highlight.js ("/ajax/libs/...").
inline constexpr char kLibsHost[] = "libs-assets";
// Serves the pages themselves.
inline constexpr char kPageHost[] = "page";

// "corvenal-artifact://<host><path>".
QString assetUrl(const char* host, const QString& path);

// The nonce as the pages write it: our nonces are base64, anything else is
// dropped so neither the attribute nor the policy can be broken out of.
QString nonceToken(const QString& nonce);

// The code page's escape of the code element's content: "&", "<", ">" and the
// double quote, the ampersand first so no entity is escaped twice.
QString escapeCodeContent(const QString& code);
// The Markdown page's escape for a backtick template string: the backslash,
// the backtick and "$"; then "<" as \x3c and U+2028/U+2029 as \u escapes,
// so "</script>" cannot end the script.
QString escapeTemplateLiteral(const QString& markdown);
// The engine page's escape for a double-quoted script string: the backslash,
// the double quote, the line feed as \n, the carriage return removed; then the
// same added escapes as the template string.
QString escapeScriptString(const QString& markdown);

// The language as the code element's class takes it: only names made of
// letters, digits and "_+#-" (1 to 32 of them) pass; anything else, the empty
// text included, becomes "plaintext".
QString codeLanguageClassName(const QString& language);

// The content security policy of a page: nothing by default; scripts only
// from the scheme (plus the inline script carrying `nonce`, when given);
// styles from the scheme and inline; images from the scheme and data: URLs.
QString contentSecurityPolicy(const QString& nonce = {});

// The code page: Prism with the Tomorrow theme, line numbers and the
// autoloader, the code escaped into a code element. It has no inline script.
QString codePage(const QString& code, const QString& language);
// The Markdown page: marked's output for `markdown`, sanitised by DOMPurify,
// written by one inline script that carries `nonce`.
QString markdownPage(const QString& markdown, const QString& nonce);

// The script the views run in their own script world to settle the pages'
// light or dark style: the web engine does not know the application's
// appearance, so the rules under "prefers-color-scheme: light" are switched on
// or off by hand.
QString appearanceScript(bool dark);

} // namespace ArtifactPages
