#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

// A page's "Error" alert: one window-modal warning that shows each reported
// error once (by its id); a newer error updates the alert already open.
// Dismissing it runs `onDismissed`, so the page's model can drop the error.
// Opened, it has the keyboard (OK has the focus): also when the window it
// blocks is activated after it, as a page's first load that fails at once is.
class ErrorAlert : public QObject {
public:
    ErrorAlert(QWidget* parent, QString title, std::function<void()> onDismissed);

    // Shows `message` unless the error `id` is the one already shown.
    void show(const std::string& id, const QString& message);
    // The model has no error any more: a later error with the same id shows
    // again. With `closeOpen`, an alert still open is closed too.
    void clear(bool closeOpen);

    // The alert now open, if any.
    QMessageBox* box() const { return m_box; }

    // Shows `messages` over `parent`'s window one after the other, each once
    // the one before was dismissed, each with the keyboard (as the start's
    // notices, opened before the window is activated). Returns the alert,
    // which `parent` owns.
    static ErrorAlert* showInTurn(QWidget* parent, const QString& title, std::vector<QString> messages);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Activates the open alert and puts the focus on OK.
    void takeKeyboard();

    QWidget* m_parent;
    QString m_title;
    std::function<void()> m_onDismissed;
    QPointer<QMessageBox> m_box;
    QPointer<QWidget> m_modalTo; // the window the open alert blocks
    std::string m_shownId;
};
