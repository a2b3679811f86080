// The message list under the scroll bar a desktop shows: one that appears only
// when needed and takes width from the list (Fusion's). A pending card that
// makes the list overflow, or a window shrunk under a card, must settle the
// list's layout in a few passes instead of showing and hiding the bar forever.

#include "ConsoleTestSupport.h"
#include "console/ApprovalCardView.h"
#include "console/ConsoleMessageListView.h"
#include "console/GatewayConsoleView.h"
#include "console/GatewayConsoleViewModel.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace consoletest;
using T = GatewayEventType;

namespace {

// Counts the resizes of the list's viewport: each show or hide of the bar is one.
class ResizeCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            ++count;
        }
        return false;
    }
};

// A relayout loop never returns to the event loop, so no check in the test
// could run: the run is ended from another thread with a clear message.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_ended.wait_for(lock, limit, [this] { return m_done; })) {
                  std::fprintf(stderr,
                               "%s: the console's layout never settled (no return to the event loop "
                               "within %lld s)\n",
                               ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                               static_cast<long long>(limit.count()));
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

class ConsoleRelayout : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousStyle = QApplication::style()->name();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    void TearDown() override {
        view.reset();
        QApplication::setStyle(QStyleFactory::create(m_previousStyle));
    }

    void open(QSize size, int messages = 6) {
        for (int s = 1; s <= messages; ++s) {
            cache.cacheEvent(event(s % 2 ? T::userMessage : T::assistantMessage, s,
                                   textPayload("message number " + std::to_string(s))));
        }
        view = std::make_unique<GatewayConsoleView>("s-1", cache, api);
        view->resize(size);
        view->show();
        list = view->messageList();
        list->viewport()->installEventFilter(&resizes);
        settle();
    }

    // Runs the event loop until the viewport has not been resized for a
    // while (longer than the list's delayed relayout), or gives up; returns
    // the resizes seen meanwhile.
    int settle() {
        const int before = resizes.count;
        int last = resizes.count;
        int quiet = 0;
        for (int pass = 0; pass < 60 && quiet < 5; ++pass) {
            QTest::qWait(40);
            quiet = resizes.count == last ? quiet + 1 : 0;
            last = resizes.count;
        }
        return resizes.count - before;
    }

    int rowsBottom() const {
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        return list->visualRect(last).bottom() + 1 + list->verticalScrollBar()->value();
    }
    // What the list holds: the rows, then the pending cards.
    int contentHeight() const { return rowsBottom() + list->footer()->height(); }
    bool barShown() const { return list->verticalScrollBar()->isVisible(); }

    void approvalArrives(std::int64_t sequence) {
        GatewayEventPayload p;
        p.toolCallId = "call-" + std::to_string(sequence);
        p.toolName = "bash";
        p.risk = "destructive";
        p.status = "approval_required";
        view->viewModel().applyLiveEvent(event(T::toolCall, sequence, p));
    }

    InMemoryConsoleEventCache cache;
    RecordingApi api;
    std::unique_ptr<GatewayConsoleView> view;
    ConsoleMessageListView* list = nullptr;
    ResizeCounter resizes;

private:
    QString m_previousStyle;
};

constexpr int kSettledWithin = 6;

// With CORVENAL_HOLD_WINDOW_MS set (a run on a real display), the window stays
// up that long with the event loop running, to be looked at and its CPU use read.
void holdForInspection() {
    if (const int ms = qEnvironmentVariableIntValue("CORVENAL_HOLD_WINDOW_MS"); ms > 0) {
        QTest::qWait(ms);
    }
}

} // namespace

TEST_F(ConsoleRelayout, ACardArrivingOnContentThatJustFitsSettlesWithTheBarShown) {
    Watchdog watchdog(std::chrono::seconds(60));
    open(QSize(1100, 800));
    // The bar this test is about: shown only when needed, and taking width.
    ASSERT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    ASSERT_FALSE(
        list->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, list->verticalScrollBar()));
    ASSERT_GT(list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list->verticalScrollBar()), 0);
    ASSERT_FALSE(barShown());

    // Leave 30 pixels below the last message: less than any card.
    const int slack = list->viewport()->height() - rowsBottom();
    ASSERT_GT(slack, 30);
    view->resize(1100, view->height() - (slack - 30));
    settle();
    ASSERT_FALSE(barShown());
    ASSERT_EQ(list->viewport()->height() - rowsBottom(), 30);

    const int widthWithoutBar = list->viewport()->width();
    approvalArrives(7);
    ASSERT_NE(view->approvalCard(), nullptr);
    EXPECT_LE(settle(), kSettledWithin);
    EXPECT_TRUE(barShown());
    EXPECT_LT(list->viewport()->width(), widthWithoutBar);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), contentHeight() - list->viewport()->height());
    // Followed to the bottom: the card is on screen.
    const QRect card(view->approvalCard()->mapTo(list->viewport(), QPoint(0, 0)),
                     view->approvalCard()->size());
    EXPECT_TRUE(list->viewport()->rect().contains(card));
    // Quiet afterwards: nothing is relaid out while nothing changes.
    EXPECT_EQ(settle(), 0);
    const int before = resizes.count;
    holdForInspection();
    EXPECT_EQ(resizes.count, before);
}

TEST_F(ConsoleRelayout, ShrinkingTheWindowUnderACardSettlesAtEveryHeight) {
    Watchdog watchdog(std::chrono::seconds(180));
    open(QSize(1100, 900));
    approvalArrives(7);
    settle();
    ASSERT_FALSE(barShown());
    // Down through the height where the card stops fitting, a few pixels at a time.
    for (int height = 900; height >= 560; height -= 7) {
        view->resize(1100, height);
        const int passes = settle();
        ASSERT_LE(passes, kSettledWithin) << "at window height " << height;
        ASSERT_EQ(barShown(), contentHeight() > list->viewport()->height()) << "at window height " << height;
    }
    EXPECT_TRUE(barShown());
}

TEST_F(ConsoleRelayout, ACardWithoutAnyRowSettlesToo) {
    Watchdog watchdog(std::chrono::seconds(60));
    open(QSize(1000, 420), 0);
    GatewayEventPayload question;
    question.promptId = "q-1";
    std::vector<InteractiveQuestion> questions;
    for (int i = 0; i < 6; ++i) {
        questions.push_back({"Question " + std::to_string(i) + "?", {{"a", "Yes"}, {"b", "No"}}, false});
    }
    question.questions = questions;
    view->viewModel().applyLiveEvent(event(T::interactivePrompt, 1, question));
    ASSERT_NE(view->promptCard(), nullptr);
    ASSERT_EQ(list->model()->rowCount(), 0);
    EXPECT_LE(settle(), kSettledWithin);
    EXPECT_TRUE(barShown());
    EXPECT_EQ(list->verticalScrollBar()->maximum(), list->footer()->height() - list->viewport()->height());
    EXPECT_EQ(settle(), 0);
}
