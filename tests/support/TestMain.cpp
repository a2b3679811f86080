// The main() of every test executable: a QApplication on the offscreen
// platform (widget tests need it, the rest do not mind), then GoogleTest.

#include "core/AppLogger.h"
#include "support/TempRoot.h"
#include "support/TestSupport.h"
#include "widgets/PlainTextDefault.h"
#include "core/GuardedApplication.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // First and last: every temporary folder of this run, and of the
    // children it starts, goes under it and with it.
    const testsupport::TempRoot tempRoot;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // As in the application, an exception leaving a handler does not end the
    // process; here it also fails the test that was running.
    GuardedApplication<QApplication> app(argc, argv);
    escapedexceptions::setObserver([](const std::string& text) { ADD_FAILURE() << text; });
    QApplication::setApplicationName(QStringLiteral("com.brisvel.Corvenal.tests"));
    // Widgets show untrusted text as the application does.
    PlainTextDefault::install();
    // Tests read the log through ScopedLogCapture; nothing goes to the journal.
    AppLogger::shared().setSink(std::make_shared<MemoryLogSink>());
    return testsupport::runAllTests(argc, argv);
}
