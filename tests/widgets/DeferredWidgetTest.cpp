// A deferred place builds its widget on a later turn of the event loop, in
// the order the places were made, shows it in a page already on
// screen, and never builds for a place that is gone.

#include "widgets/DeferredWidget.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(DeferredWidget, BuildsLaterInOrderAndShowsItInAShownPage) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    std::vector<int> order;
    std::vector<DeferredWidget*> places;
    for (int i = 0; i < 3; ++i) {
        places.push_back(new DeferredWidget([&order, i] {
            order.push_back(i);
            return new QLabel(QString::number(i));
        }));
        column->addWidget(places.back());
    }
    page.show();
    EXPECT_TRUE(order.empty()); // nothing is built while the page is made

    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (int i = 0; i < 3; ++i) {
        auto* label = qobject_cast<QLabel*>(places[std::size_t(i)]->content());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::number(i));
        EXPECT_TRUE(label->isVisible());
    }
}

TEST(DeferredWidget, APlaceGoneBeforeItsTurnIsNeverBuiltAndBuildRunsOnce) {
    int made = 0;
    auto gone = std::make_unique<DeferredWidget>([&made] {
        ++made;
        return new QLabel();
    });
    DeferredWidget now([&made] {
        ++made;
        return new QLabel();
    });
    now.build(); // asked for at once
    EXPECT_EQ(made, 1);
    gone.reset();
    bool after = false;
    DeferredWidget last([&after] {
        after = true;
        return nullptr;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return last.isBuilt(); }));
    EXPECT_TRUE(after);
    EXPECT_EQ(made, 1); // neither the gone place nor a second build of the first
    EXPECT_EQ(last.content(), nullptr);
}
