#include "widgets/ErrorAlert.h"

#include "widgets/WindowTitleWidth.h"

#include <QAbstractButton>
#include <QEvent>

#include <deque>
#include <memory>

ErrorAlert::ErrorAlert(QWidget* parent, QString title, std::function<void()> onDismissed)
    : QObject(parent), m_parent(parent), m_title(std::move(title)), m_onDismissed(std::move(onDismissed)) {}

void ErrorAlert::show(const std::string& id, const QString& message) {
    if (id == m_shownId) {
        return;
    }
    m_shownId = id;
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::Warning, m_title, QString(), QMessageBox::Ok, m_parent);
        WindowTitleWidth::reserve(m_box);
        m_box->setObjectName(QStringLiteral("errorAlert"));
        // The message is the gateway's or the user's text.
        m_box->setTextFormat(Qt::PlainText);
        m_box->setWindowModality(Qt::WindowModal);
        m_box->setDefaultButton(QMessageBox::Ok);
        m_box->setEscapeButton(QMessageBox::Ok);
        connect(m_box, &QMessageBox::finished, this, [this] {
            m_shownId.clear();
            if (m_box) {
                m_box->deleteLater();
                m_box = nullptr;
            }
            m_onDismissed();
        });
    }
    m_box->setText(message);
    m_box->open();
    // Most alerts come from work that ended in the background, with nothing
    // pointing the keyboard at them, and a load that fails at once opens its
    // alert before the page's window has been activated: that activation,
    // coming after, would take the keyboard back to the window the alert
    // blocks. Window-modal, an alert without the focus leaves a keyboard user
    // stuck, so it takes the focus as a dialog opened by a key press has it.
    QWidget* window = m_parent ? m_parent->window() : nullptr;
    if (window != m_modalTo) {
        if (m_modalTo) {
            m_modalTo->removeEventFilter(this);
        }
        m_modalTo = window;
        if (window) {
            window->installEventFilter(this);
        }
    }
    takeKeyboard();
}

void ErrorAlert::takeKeyboard() {
    if (!m_box || !m_box->isVisible()) {
        return;
    }
    m_box->activateWindow();
    if (QAbstractButton* ok = m_box->button(QMessageBox::Ok)) {
        ok->setFocus(Qt::ActiveWindowFocusReason);
    }
}

bool ErrorAlert::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_modalTo && event->type() == QEvent::WindowActivate) {
        takeKeyboard();
    }
    return QObject::eventFilter(watched, event);
}

void ErrorAlert::clear(bool closeOpen) {
    m_shownId.clear();
    if (closeOpen && m_box) {
        QMessageBox* box = m_box;
        m_box = nullptr;
        box->close();
        box->deleteLater();
    }
}

ErrorAlert* ErrorAlert::showInTurn(QWidget* parent, const QString& title, std::vector<QString> messages) {
    if (messages.empty()) {
        return nullptr;
    }
    auto waiting = std::make_shared<std::deque<QString>>(messages.begin(), messages.end());
    auto alert = std::make_shared<QPointer<ErrorAlert>>();
    // Each message its own id: the next one shows even when its text is the same.
    const auto showFirst = [waiting, alert] {
        if (*alert && !waiting->empty()) {
            (*alert)->show("in-turn-" + std::to_string(waiting->size()), waiting->front());
        }
    };
    *alert = new ErrorAlert(parent, title, [waiting, showFirst] {
        waiting->pop_front();
        showFirst();
    });
    showFirst();
    return *alert;
}
