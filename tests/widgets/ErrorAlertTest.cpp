#include "widgets/ErrorAlert.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using testsupport::waitUntil;

namespace {
// A page with a field that has the focus, whose load fails either at once
// (the alert opens while the page is being shown, before its window is
// activated) or later, in the background.
class FailingPage : public QWidget {
public:
    explicit FailingPage(bool failsAtOnce) : m_failsAtOnce(failsAtOnce) {
        auto* layout = new QVBoxLayout(this);
        field = new QLineEdit(this);
        layout->addWidget(field);
        field->setFocus();
        alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { ++dismissed; });
        resize(600, 400);
    }
    void fail() { alert->show("e-1", QStringLiteral("Failed to load agents from the gateway")); }

    QLineEdit* field = nullptr;
    ErrorAlert* alert = nullptr;
    int dismissed = 0;

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (m_failsAtOnce) {
            fail();
        } else {
            QTimer::singleShot(0, this, [this] { fail(); });
        }
    }

private:
    bool m_failsAtOnce;
};
} // namespace

// The alert of a failed load has the keyboard, wherever the focus was: Return
// or Escape, sent where the focus is, closes it (window-modal, it would
// otherwise leave a keyboard user stuck).
TEST(ErrorAlert, TheAlertOfAFailedLoadAnswersTheKeyboard) {
    const struct {
        const char* name;
        bool failsAtOnce;
    } loads[] = {{"a load that fails at once", true}, {"a load that fails in the background", false}};
    for (const auto& load : loads) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(load.name) + ", " + QKeySequence(key).toString().toStdString());
            FailingPage page(load.failsAtOnce);
            page.show();
            ASSERT_TRUE(waitUntil([&] { return page.alert->box() && page.alert->box()->isVisible(); }));
            QMessageBox* box = page.alert->box();
            ASSERT_TRUE(waitUntil([&] {
                return QApplication::focusWidget() == box->button(QMessageBox::Ok);
            })) << "the focus is on "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                : "nothing");
            QTest::keyClick(QApplication::focusWidget(), key);
            ASSERT_TRUE(waitUntil([&] { return page.alert->box() == nullptr; }));
            EXPECT_EQ(page.dismissed, 1);
        }
    }
}

// The start's notices, opened over the window before it is activated: each
// has the keyboard in its turn, so Return answers the first, then the next.
TEST(ErrorAlert, NoticesShownInTurnEachAnswerReturn) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    field->setFocus();
    window.resize(600, 400);
    window.show();
    ErrorAlert* alert = ErrorAlert::showInTurn(
        &window, QStringLiteral("Local Data"),
        {QStringLiteral("The Synced store can be read but not written"),
         QStringLiteral("The Local store can be read but not written")});
    ASSERT_NE(alert, nullptr);
    window.activateWindow();
    for (const char* text :
         {"The Synced store can be read but not written", "The Local store can be read but not written"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(waitUntil([&] { return alert->box() && alert->box()->text() == QString::fromLatin1(text); }));
        QMessageBox* box = alert->box();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Local Data"));
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == box->button(QMessageBox::Ok); }))
            << "the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return alert->box() != box; }));
    }
    EXPECT_EQ(alert->box(), nullptr);
}
