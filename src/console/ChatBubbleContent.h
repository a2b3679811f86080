#pragma once

// What one timeline element looks like, as data: where it sits, which frame
// it gets and its content as rich text. Every text from the gateway is
// escaped here; the delegate only lays the result out and paints it.

#include "gateway/GatewayEvent.h"

#include <QString>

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
};

BubbleContent bubbleContent(const GatewayEvent& event, bool expanded);

// "Session ended with errors ($0.5000)" and the like.
QString completionLine(const GatewayEventPayload& payload);
