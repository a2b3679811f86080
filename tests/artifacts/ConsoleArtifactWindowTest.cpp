// The window a session console opens for an artifact closes on Escape
// wherever the focus is in it, also in a view of the content that takes
// every key it gets, as the web page of code and Markdown does.

#include "app/ConsoleArtifactPresenter.h"
#include "gateway/SessionDocuments.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// Takes every key, as a web view hands its keys to the page.
class KeyTaker : public QWidget {
public:
    using QWidget::QWidget;
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++keys;
        event->accept();
    }
};

} // namespace

TEST(ConsoleArtifactWindow, EscapeClosesItFromAViewThatTakesEveryKey) {
    QWidget console;
    console.resize(800, 600);
    console.show();
    GatewayArtifact document;
    document.id = "notes";
    document.sessionId = "s";
    document.fileName = "notes.md";
    document.mimeType = "text/markdown";
    document.createdAt = "2026-12-13T09:30:05Z";
    document.content = "# Notes\n";
    ASSERT_TRUE(ConsoleArtifactPresenter::show(&console, document));
    QPointer<QDialog> window = console.findChild<QDialog*>(QStringLiteral("consoleArtifactDetail"));
    ASSERT_TRUE(window);
    auto* content = new KeyTaker(window);
    content->setFocusPolicy(Qt::StrongFocus);
    content->show();
    window->activateWindow();
    content->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testsupport::waitUntil([&] { return content->hasFocus(); }));

    QTest::keyClick(content, Qt::Key_A);
    EXPECT_EQ(content->keys, 1) << "the view keeps its other keys";
    QTest::keyClick(content, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window || !window->isVisible(); }));
}
