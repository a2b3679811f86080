/*
 * Compares the HTML text of the code page, the Markdown page and the engine page with fixed
 * fragments; the pages are built as strings and never loaded or run here. The escaping functions,
 * the language check and the nonce filter are first tried alone on small tables, then seen again
 * inside whole pages, where one wrong character could end an element or a script early. Order is
 * checked by searching forward through a page, and counts of script tags show that text from the
 * input opens or closes none.
 */
#include "artifacts/ArtifactPages.h"
#include "artifacts/MarkdownEngine.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace ArtifactPages;

namespace {

// Reads up to the first NUL, so a test input cannot hold one. An empty literal gives an empty
// string.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// The match is case-sensitive, and "<script" does not match "</script", so opening and closing
// tags are counted apart.
int countOf(const QString& haystack, const QString& needle) {
    return int(haystack.count(needle));
}

// Some callers pass the closing quote and further markup along with the path, so the comparison
// relies on assetUrl leaving the end of the path as it is.
QString libs(const char* path) {
    return assetUrl(kLibsHost, q(path));
}
QString npm(const char* path) {
    return assetUrl(kNpmHost, q(path));
}

} // namespace

TEST(ArtifactPages, EscapeTables) {
    struct Case {
        // Each row names its own function, so one loop can run three escapers; the name is there
        // for the failure message.
        QString (*escape)(const QString&);
        const char* name;
        QString in;
        QString out;
    };
    // Order matters where a replacement adds a character that is itself escaped. If < were
    // replaced before &, "<" would become "&lt;" and then "&amp;lt;". In the script cases < turns
    // into \x3c, which JavaScript reads as < again while the HTML parser sees no closing tag. A
    // line feed may stay raw in a backtick string, but would end a double-quoted one, so there it
    // becomes a backslash and an n.
    const Case cases[] = {
        // code page: element content, the ampersand first.
        {escapeCodeContent, "code", q("a < b && c > \"d\""), q("a &lt; b &amp;&amp; c &gt; &quot;d&quot;")},
        {escapeCodeContent, "code", q("&lt;"), q("&amp;lt;")},
        {escapeCodeContent, "code", q("it's\tfine `$`\\"), q("it's\tfine `$`\\")},
        {escapeCodeContent, "code", q(""), q("")},
        // Markdown page: a backtick template string, the backslash first.
        {escapeTemplateLiteral, "template", q("a `b` \\c ${d}"), q("a \\`b\\` \\\\c \\${d}")},
        {escapeTemplateLiteral, "template", q("\\`"), q("\\\\\\`")},
        {escapeTemplateLiteral, "template", q("</script><b>"), q("\\x3c/script>\\x3cb>")},
        {escapeTemplateLiteral, "template", QString(QChar(0x2028)) + QChar(0x2029), q("\\u2028\\u2029")},
        {escapeTemplateLiteral, "template", q("it's \"q\"\r\n"), q("it's \"q\"\r\n")},
        // engine page: a double-quoted string, carriage returns removed.
        {escapeScriptString, "script", q("a \"b\" \\c"), q("a \\\"b\\\" \\\\c")},
        {escapeScriptString, "script", q("one\r\ntwo\nthree\r"), q("one\\ntwo\\nthree")},
        {escapeScriptString, "script", q("\\n"), q("\\\\n")},
        {escapeScriptString, "script", q("</script>`$'"), q("\\x3c/script>`$'")},
        {escapeScriptString, "script", QString(QChar(0x2028)), q("\\u2028")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.escape(c.in), c.out) << c.name << ": " << c.in.toStdString();
    }
}

TEST(ArtifactPages, LanguageEntersTheClassOnlyWhenItIsAPlainName) {
    // The rows accept letters, digits, _, -, + and #, up to 32 characters; 33 fall back to
    // plaintext. The name with a trailing line feed would catch a pattern ended with $, which also
    // matches just before a last line feed.
    const struct {
        QString language;
        QString className;
    } cases[] = {
        {q("python"), q("python")},
        {q("c++"), q("c++")},
        {q("c#"), q("c#")},
        {q("objective-c"), q("objective-c")},
        {q("plaintext"), q("plaintext")},
        {q("A_1"), q("A_1")},
        {QString(32, QLatin1Char('x')), QString(32, QLatin1Char('x'))},
        {QString(33, QLatin1Char('x')), q("plaintext")},
        {q(""), q("plaintext")},
        {q("two words"), q("plaintext")},
        {q("x\"><script>alert(1)</script>"), q("plaintext")},
        {q("java.script"), q("plaintext")},
        {q("python\n"), q("plaintext")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codeLanguageClassName(c.language), c.className) << c.language.toStdString();
        // Looks for the quote and bracket right after the name, so the page must use the checked
        // name and not the raw language.
        EXPECT_TRUE(
            codePage(q("x"), c.language).contains(q("<code class=\"language-") + c.className + q("\">")));
    }
}

TEST(ArtifactPages, CodePageLoadsPrismFromTheSchemeAndRunsNoInlineScript) {
    // The source already holds "&lt;" as text. Its ampersand must be escaped again, giving
    // "&amp;lt;", or the reader would see < in its place.
    const QString page = codePage(q("if (a < b) { return \"&lt;\"; }"), q("javascript"));
    EXPECT_TRUE(page.startsWith(q("<!DOCTYPE html>")));
    EXPECT_TRUE(page.contains(q("content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0\"")));
    // Nothing may stand between the tags and the code, because a pre element shows white space.
    EXPECT_TRUE(page.contains(q("<pre class=\"line-numbers\"><code class=\"language-javascript\">"
                                "if (a &lt; b) { return &quot;&amp;lt;&quot;; }</code></pre>")));
    // Style sheets, then the three scripts after the pre element, in order.
    const QStringList inOrder = {
        q("href=\"") + libs("/ajax/libs/prism/1.29.0/themes/prism-tomorrow.min.css\""),
        q("href=\"") +
            libs("/ajax/libs/prism/1.29.0/themes/prism.min.css\" media=\"(prefers-color-scheme: light)\""),
        q("href=\"") + libs("/ajax/libs/prism/1.29.0/plugins/line-numbers/prism-line-numbers.min.css\""),
        q("<style>"),
        q("</pre>"),
        q("<script src=\"") + libs("/ajax/libs/prism/1.29.0/prism.min.js\"></script>"),
        q("<script src=\"") +
            libs("/ajax/libs/prism/1.29.0/plugins/autoloader/prism-autoloader.min.js\"></script>"),
        q("<script src=\"") +
            libs("/ajax/libs/prism/1.29.0/plugins/line-numbers/prism-line-numbers.min.js\"></script>"),
    };
    // Each search starts after the previous match, so this proves order but not adjacency. The
    // order has effects: the light theme follows the dark one so that its equal rules win, and the
    // plugins need Prism to be loaded first. The loop stops at a missing part, since the -1 would
    // spoil the next start position.
    qsizetype at = 0;
    for (const QString& part : inOrder) {
        const qsizetype found = page.indexOf(part, at);
        ASSERT_GE(found, 0) << part.toStdString();
        at = found + part.size();
    }
    // Two equal counts mean that each script element begins with a src attribute, so none is
    // inline and the page needs no nonce.
    EXPECT_EQ(countOf(page, q("<script")), 3);
    EXPECT_EQ(countOf(page, q("<script src=")), 3);
    EXPECT_FALSE(page.contains(q("nonce")));
    EXPECT_TRUE(page.contains(q("content=\"") + contentSecurityPolicy() + q("\"")));
    // The policy starts from 'none' and allows scripts and styles from a custom scheme, so an
    // asset with an https address would not load.
    EXPECT_FALSE(page.contains(q("https:")));
    EXPECT_TRUE(page.contains(q("@media (prefers-color-scheme: light)")));
    EXPECT_TRUE(page.contains(q(".line-numbers .line-numbers-rows > span:before { color: #5C6080; }")));
}

TEST(ArtifactPages, EmptyInputsGiveEmptyElements) {
    // Null strings must still give complete markup: an empty code element here, and below an empty
    // literal rather than a missing argument.
    EXPECT_TRUE(codePage({}, {}).contains(q("<code class=\"language-plaintext\"></code>")));
    EXPECT_TRUE(markdownPage({}, q("n")).contains(q("marked.parse(``)")));
    EXPECT_TRUE(MarkdownEngine::shared().renderHTML({}, q("n")).contains(q("const rawMarkdown = \"\";")));
}

TEST(ArtifactPages, ContentSecurityPolicy) {
    // Compared as a whole, so a source added to any directive fails the test. With a nonce, just
    // script-src changes.
    EXPECT_EQ(
        contentSecurityPolicy(),
        q("default-src 'none'; script-src corvenal-artifact:; style-src corvenal-artifact: 'unsafe-inline'; "
          "img-src corvenal-artifact: data:; base-uri 'none'; form-action 'none'"));
    EXPECT_EQ(
        contentSecurityPolicy(q("AbC+/9=")),
        q("default-src 'none'; script-src corvenal-artifact: 'nonce-AbC+/9='; style-src corvenal-artifact: "
          "'unsafe-inline'; img-src corvenal-artifact: data:; base-uri 'none'; form-action 'none'"));
    // A nonce cannot carry quotes, spaces or semicolons into the policy or the attribute.
    EXPECT_EQ(nonceToken(q("ab\"c d';x<")), q("abcdx"));
    // The equals sign stays, as it does in AbC+/9= above. Without the quotes and the space, the
    // rest remains one attribute value and starts no onload attribute.
    EXPECT_TRUE(markdownPage(q("x"), q("a\" onload=\"b")).contains(q("<script nonce=\"aonload=b\">")));
}

TEST(ArtifactPages, MarkdownPageWritesTheSanitisedOutputOfMarked) {
    const QString page =
        markdownPage(q("# Title\n`code` ${x} \\ </script><script>window.pwned=1</script>"), q("N0nce"));
    EXPECT_TRUE(page.contains(q("content=\"width=device-width, initial-scale=1.0\"")));
    EXPECT_TRUE(page.contains(q("<script src=\"") + npm("/npm/marked/marked.min.js\"></script>")));
    EXPECT_TRUE(page.contains(q("<script src=\"") + npm("/npm/dompurify/dist/purify.min.js\"></script>")));
    // The browser runs the inline script when its nonce equals the one in the policy, so both must
    // come from the same filtered value.
    EXPECT_TRUE(page.contains(q("content=\"") + contentSecurityPolicy(q("N0nce")) + q("\"")));
    // The div has to come before the script, which looks it up as soon as it runs. Marked's output
    // passes through DOMPurify before it reaches innerHTML; cleaning the Markdown source instead
    // would miss HTML that marked produces.
    EXPECT_TRUE(page.contains(q(
        "<div id=\"content\"></div>\n<script nonce=\"N0nce\">document.getElementById('content').innerHTML = "
        "DOMPurify.sanitize(marked.parse(`# Title\n\\`code\\` \\${x} \\\\ "
        "\\x3c/script>\\x3cscript>window.pwned=1"
        "\\x3c/script>`));</script>")));
    // Only the page's own two script elements and its inline one open; only they close.
    EXPECT_EQ(countOf(page, q("<script")), 3);
    // The input has one opening and two closing script tags; left raw, they would raise the counts
    // to 4 and 5.
    EXPECT_EQ(countOf(page, q("</script")), 3);
    EXPECT_TRUE(
        page.contains(q("th, td { border: 1px solid #2A2D45; padding: 8px 12px; text-align: left; }")));
}

TEST(ArtifactPages, EnginePageConfiguresMarkedWithHighlightJs) {
    const QString page = MarkdownEngine::shared().renderHTML(
        q("line one\r\nline \"two\"\r\n</script><img src=x onerror=alert(1)>"), q("K3y"));
    EXPECT_TRUE(page.contains(q("<meta charset=\"utf-8\">")));
    EXPECT_TRUE(page.contains(q("content=\"width=device-width, initial-scale=1\"")));
    const QStringList inOrder = {
        q("<script src=\"") + npm("/npm/marked/marked.min.js\"></script>"),
        q("<link rel=\"stylesheet\" href=\"") +
            libs("/ajax/libs/highlight.js/11.9.0/styles/atom-one-dark.min.css\">"),
        q("<script src=\"") + libs("/ajax/libs/highlight.js/11.9.0/highlight.min.js\"></script>"),
        q("<style>"),
        q("<div id=\"content\"></div>"),
        q("<script nonce=\"K3y\">"),
        q("hljs.getLanguage(lang) ? lang : 'plaintext'"),
        q("breaks: true"),
        q("gfm: true"),
        q("const rawMarkdown = \"line one\\nline \\\"two\\\"\\n\\x3c/script>\\x3cimg src=x "
          "onerror=alert(1)>\";"),
        q("document.getElementById('content').innerHTML = DOMPurify.sanitize(marked.parse(rawMarkdown));"),
    };
    // The libraries and the div must precede the inline script that uses them, and rawMarkdown
    // must be declared before it is parsed. DOMPurify is not in this list; its presence is checked
    // separately below.
    qsizetype at = 0;
    for (const QString& part : inOrder) {
        const qsizetype found = page.indexOf(part, at);
        ASSERT_GE(found, 0) << part.toStdString();
        at = found + part.size();
    }
    EXPECT_TRUE(page.contains(q("<script src=\"") + npm("/npm/dompurify/dist/purify.min.js\"></script>")));
    EXPECT_TRUE(page.contains(q("content=\"") + contentSecurityPolicy(q("K3y")) + q("\"")));
    // The input holds two carriage returns, so this fails if the escaper lets either through.
    EXPECT_FALSE(page.contains(QLatin1Char('\r')));
    // Three library scripts and the inline one; the closing tag in the input must not add a fifth.
    EXPECT_EQ(countOf(page, q("</script")), 4);
    EXPECT_TRUE(page.contains(q(":root { color-scheme: dark; }")));
}
