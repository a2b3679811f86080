#include "widgets/FirstPaint.h"

#include <QEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

} // namespace

TEST(FirstPaint, RunsOnceAfterTheWindowHasDrawnItself) {
    QWidget window;
    window.resize(200, 120);
    PaintCounter counter;
    window.installEventFilter(&counter);
    int runs = 0;
    int paintsWhenRun = -1;
    FirstPaint::after(window, [&] {
        ++runs;
        paintsWhenRun = counter.paints;
    }, 60000);
    QTest::qWait(20);
    EXPECT_EQ(runs, 0) << "nothing runs before the window is shown";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 30000));
    EXPECT_GE(paintsWhenRun, 1);
    const int paintsBefore = counter.paints;
    window.update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > paintsBefore; }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(runs, 1) << "later paints run nothing again";
}

TEST(FirstPaint, RunsAfterTheFallbackWhenTheWindowNeverDraws) {
    QWidget window;
    int runs = 0;
    FirstPaint::after(window, [&] { ++runs; }, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 30000));
    QTest::qWait(60);
    EXPECT_EQ(runs, 1);
}

TEST(FirstPaint, NothingRunsOnceTheWindowIsGone) {
    auto window = std::make_unique<QWidget>();
    int runs = 0;
    FirstPaint::after(*window, [&] { ++runs; }, 20);
    window->show();
    window.reset();
    QTest::qWait(100);
    EXPECT_EQ(runs, 0);
}
