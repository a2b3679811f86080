#include "core/WebEngineEnvironment.h"

#include <QByteArrayList>
#include <QtGlobal>

namespace {
constexpr const char* kDisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr const char* kChromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr const char* kNoZygote = "--no-zygote";
} // namespace

bool webSandboxMustBeDisabled(unsigned effectiveUid, const QByteArray& disableSandboxValue) {
    return effectiveUid == 0 && disableSandboxValue != "1";
}

QByteArray webEngineFlagsWithoutSandbox(const QByteArray& flags) {
    if (flags.split(' ').contains(QByteArray(kNoZygote))) {
        return flags;
    }
    return flags.isEmpty() ? QByteArray(kNoZygote) : flags + ' ' + kNoZygote;
}

WebEngineVariables webEngineVariables(unsigned effectiveUid, const QByteArray& disableSandboxValue,
                                      const QByteArray& chromiumFlags) {
    WebEngineVariables variables;
    if (webSandboxMustBeDisabled(effectiveUid, disableSandboxValue)) {
        variables.disableSandbox = QByteArray("1");
    }
    // Also when whoever started the process turned the sandbox off.
    if (variables.disableSandbox.value_or(disableSandboxValue) == "1") {
        const QByteArray flags = webEngineFlagsWithoutSandbox(chromiumFlags);
        if (flags != chromiumFlags) {
            variables.chromiumFlags = flags;
        }
    }
    return variables;
}

bool applyWebEngineEnvironment(unsigned effectiveUid) {
    const WebEngineVariables variables =
        webEngineVariables(effectiveUid, qgetenv(kDisableSandbox), qgetenv(kChromiumFlags));
    if (variables.disableSandbox) {
        qputenv(kDisableSandbox, *variables.disableSandbox);
    }
    if (variables.chromiumFlags) {
        qputenv(kChromiumFlags, *variables.chromiumFlags);
    }
    return variables.disableSandbox.has_value();
}
