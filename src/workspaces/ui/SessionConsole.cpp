#include "workspaces/ui/SessionConsole.h"

namespace SessionConsole {
namespace {
Factory& installed() {
    static Factory factory;
    return factory;
}
} // namespace

void setFactory(Factory factory) {
    installed() = std::move(factory);
}

QWidget* create(const std::string& sessionId) {
    return installed() ? installed()(sessionId) : nullptr;
}
} // namespace SessionConsole
