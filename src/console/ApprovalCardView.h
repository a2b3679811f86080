#pragma once

// The security gate: shows the tool the agent waits to run, its risk and the
// arguments it will run with, and reports the user's decision as "approve" or
// "reject". It sends nothing
// itself; the console turns the word into the view model's approval command.

#include "gateway/GatewayEvent.h"

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

class ApprovalCardView : public QFrame {
    Q_OBJECT
public:
    ApprovalCardView(const GatewayEventPayload& approval, std::function<void(const QString&)> onAction,
                     QWidget* parent = nullptr);

    void setSubmitting(bool submitting);
    // Not confirmed: restored from the cache and not yet confirmed by the gateway.
    void setConfirmed(bool confirmed);

    QPushButton* approveButton() const { return m_approve; }
    QPushButton* rejectButton() const { return m_reject; }
    QLabel* explanationLabel() const { return m_explanation; }
    QLabel* toolLabel() const { return m_tool; }
    // Null when the call carries no arguments.
    QLabel* argumentsLabel() const { return m_arguments; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::function<void(const QString&)> m_onAction;
    QLabel* m_explanation = nullptr;
    QLabel* m_tool = nullptr;
    QLabel* m_arguments = nullptr;
    QLabel* m_pendingNote = nullptr;
    QPushButton* m_approve = nullptr;
    QPushButton* m_reject = nullptr;
    bool m_submitting = false;
    bool m_confirmed = true;
};
