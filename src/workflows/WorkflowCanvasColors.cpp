#include "workflows/WorkflowCanvasColors.h"

namespace workflowcolors {
namespace {
const AdaptiveColor& gray() {
    static const AdaptiveColor color = ThemeColors::adaptive(0x8E8E93, 0x8E8E93);
    return color;
}
} // namespace

const AdaptiveColor& cyan() {
    static const AdaptiveColor color = ThemeColors::adaptive(0x32ADE6, 0x64D2FF);
    return color;
}

const AdaptiveColor& cardBackground() {
    static const AdaptiveColor color = ThemeColors::adaptive(0xFFFFFF, 0x1E2033);
    return color;
}

const AdaptiveColor& gridDot() {
    static const AdaptiveColor color = gray().withOpacity(0.15);
    return color;
}

AdaptiveColor tint(NodeCardTint tint) {
    switch (tint) {
    case NodeCardTint::cyan:
        return cyan();
    case NodeCardTint::gray:
        return gray().withOpacity(0.3);
    case NodeCardTint::orange:
        return ThemeColors::adaptive(0xFF9500, 0xFF9F0A);
    case NodeCardTint::yellow:
        return ThemeColors::adaptive(0xFFCC00, 0xFFD60A);
    case NodeCardTint::purple:
        return ThemeColors::adaptive(0xAF52DE, 0xBF5AF2);
    case NodeCardTint::green:
        return ThemeColors::adaptive(0x34C759, 0x30D158);
    case NodeCardTint::red:
        return ThemeColors::adaptive(0xFF3B30, 0xFF453A);
    }
    return gray().withOpacity(0.3);
}

} // namespace workflowcolors
