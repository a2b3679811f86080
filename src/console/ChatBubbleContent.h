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
};

// The link of a code block's copy button: "copy-code:<position>".
QString codeCopyHref(int block);
// The block a copy link names, or -1 for any other link.
int codeBlockOfHref(const QString& href);

// `copiedBlocks`: the code blocks whose copy feedback (a check mark) shows.
BubbleContent bubbleContent(const GatewayEvent& event, bool expanded, const QSet<int>& copiedBlocks = {});

// "Session ended with errors ($0.5000)" and the like.
QString completionLine(const GatewayEventPayload& payload);
