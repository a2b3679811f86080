#pragma once

// What one timeline element looks like, as data: where it sits, which frame
// it gets and its content as rich text. Every text from the gateway is
// escaped here; the delegate only lays the result out and paints it.

#include "gateway/GatewayEvent.h"

#include <QSet>
#include <QString>
#include <QStringList>

enum class BubblePlacement { none, left, right, centred };
enum class BubbleStyle {
    none,
    user,
    assistant,
    reasoning,
    toolCall,
    toolResultOk,
    toolResultFailed,
    statusLine,
    artifact
};
enum class BubbleTint { textPrimary, textSecondary, error, warning, white };

struct BubbleContent {
    BubblePlacement placement = BubblePlacement::none;
    BubbleStyle style = BubbleStyle::none;
    BubbleTint tint = BubbleTint::textPrimary;
    QString html;          // empty for types with no look
    bool foldable = false; // the header opens and folds the bubble
    QString copyText;      // what "Copy" puts on the clipboard; empty: no menu entry
    QString accessibleText;
    QStringList codeBlocks; // the code of each fenced block, in order; its copy link names its position
    // The artifact card's Open button: the artifact and where its file is expected here.
    QString artifactId;   // empty: no button
    QString artifactPath; // the absolute path, else the file path; empty when neither is known
};

// Where a code block's code goes in the bubble's rich text: the delegate puts
// a sideways-scrolling code area in its place (long lines do not wrap).
QString codeBlockPlaceholder(int block);
// The block a placeholder names, at `text`'s start, or -1.
int codeBlockOfPlaceholder(const QString& text);

// The link of a code block's copy button: "copy-code:<position>".
QString codeCopyHref(int block);
// The block a copy link names, or -1 for any other link.
int codeBlockOfHref(const QString& href);

// An assistant answer (or its text after a closed code block) as the
// bubble's rich text; its code blocks are appended to `codeBlocks` and
// numbered on from the blocks already there.
QString assistantMarkdownHtml(const QString& text, const QSet<int>& copiedBlocks, QStringList& codeBlocks);
// One prose segment of an assistant answer as the bubble's rich text. Line
// breaks are its only block breaks, and nothing in a line's markup depends
// on the lines after it unless an inline code span is still open.
QString assistantProseHtml(QString prose);

// The artifact card leaves this much room at its leading edge for the
// document symbol, which the delegate paints.
inline constexpr int kArtifactIconColumn = 36;

// The link of an artifact card's Open button.
QString artifactOpenHref();

// A file size as a file manager shows it: bytes, then whole kilobytes, then
// megabytes with one decimal (1000 to the next unit).
QString fileSizeText(std::int64_t bytes);

// `copiedBlocks`: the code blocks whose copy feedback (a check mark) shows.
// `opening`: the artifact card's file is being fetched (its button gives way to a note).
BubbleContent bubbleContent(const GatewayEvent& event, bool expanded, const QSet<int>& copiedBlocks = {},
                            bool opening = false);

// "Session ended with errors ($0.5000)" and the like.
QString completionLine(const GatewayEventPayload& payload);
