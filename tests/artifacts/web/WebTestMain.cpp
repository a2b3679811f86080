// The main() of the tests that start Chromium (the web views' and the
// artifact detail's): the artifact scheme is registered after the
// QApplication exists and before the first web engine object, as the
// application's detail plugin does when it loads, and Chromium renders in
// software, offscreen or under Xvfb.

#include "core/AppLogger.h"
#include "support/TestSupport.h"
#include "core/GuardedApplication.h"
#include "artifacts/web/ArtifactWebEngine.h"
#include "core/WebEngineEnvironment.h"
#include "widgets/PlainTextDefault.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char** argv) {
    // As the application's main() does, before any thread starts.
    applyWebEngineEnvironment(static_cast<unsigned>(geteuid()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
    }
    // As in the application, an exception leaving a handler does not end the
    // process; here it also fails the test that was running.
    GuardedApplication<QApplication> app(argc, argv);
    escapedexceptions::setObserver([](const std::string& text) { ADD_FAILURE() << text; });
    // As the application does when it loads the artifact detail plugin.
    prepareArtifactWebEngine();
    QApplication::setApplicationName(QStringLiteral("com.brisvel.Corvenal.tests"));
    PlainTextDefault::install();
    AppLogger::shared().setSink(std::make_shared<MemoryLogSink>());
    return testsupport::runAllTests(argc, argv);
}
