#pragma once

// The agent's questions: options to pick (one or several per question) and a
// free answer per question; Submit hands one response per question to the
// owner, Cancel asks for cancellation. It sends nothing itself.

#include "console/PromptAnswerState.h"

#include <QFrame>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

class InteractivePromptCardView : public QFrame {
    Q_OBJECT
public:
    using SubmitCallback = std::function<void(const std::vector<InteractivePromptResponseItem>&)>;

    InteractivePromptCardView(std::vector<InteractiveQuestion> questions, SubmitCallback onSubmit,
                              std::function<void()> onCancel, QWidget* parent = nullptr);

    void setSubmitting(bool submitting);
    void setConfirmed(bool confirmed);
    // Sets the colours of the current appearance; choices and texts stay.
    void applyTheme();

    const PromptAnswerState& state() const { return m_state; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* optionButton(int questionIndex, int optionIndex) const;
    QLineEdit* freeformField(int questionIndex) const {
        return m_fields.at(static_cast<std::size_t>(questionIndex));
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    PromptAnswerState m_state;
    SubmitCallback m_onSubmit;
    std::function<void()> m_onCancel;
    std::vector<std::vector<QPushButton*>> m_options;
    std::vector<QLineEdit*> m_fields;
    QLabel* m_header = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_submitting = false;
    bool m_confirmed = true;
};
