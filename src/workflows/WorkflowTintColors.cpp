#include "workflows/WorkflowTintColors.h"

const AdaptiveColor& workflowTintColor(WorkflowTint tint) {
    static const AdaptiveColor green = ThemeColors::adaptive(0x34C759, 0x30D158);
    static const AdaptiveColor red = ThemeColors::adaptive(0xFF3B30, 0xFF453A);
    static const AdaptiveColor yellow = ThemeColors::adaptive(0xFFCC00, 0xFFD60A);
    static const AdaptiveColor purple = ThemeColors::adaptive(0xAF52DE, 0xBF5AF2);
    static const AdaptiveColor gray = ThemeColors::adaptive(0x8E8E93, 0x98989D);
    static const AdaptiveColor cyan = ThemeColors::adaptive(0x32ADE6, 0x64D2FF);
    static const AdaptiveColor orange = ThemeColors::adaptive(0xFF9500, 0xFF9F0A);
    static const AdaptiveColor blue = ThemeColors::adaptive(0x007AFF, 0x0A84FF);
    switch (tint) {
    case WorkflowTint::green:
        return green;
    case WorkflowTint::red:
        return red;
    case WorkflowTint::yellow:
        return yellow;
    case WorkflowTint::purple:
        return purple;
    case WorkflowTint::gray:
        return gray;
    case WorkflowTint::cyan:
        return cyan;
    case WorkflowTint::orange:
        return orange;
    case WorkflowTint::blue:
        return blue;
    }
    return gray;
}
