#pragma once

// The first-launch step before the splash, in its least form: one page whose
// finishing button "Continue to Dashboard" sets `hasCompletedSetup` and then
// runs the completion action, so it ends even when that action does nothing.

#include <QWidget>
#include <functional>

class Preferences;
class QPushButton;

class SetupWizardView : public QWidget {
    Q_OBJECT
public:
    SetupWizardView(Preferences& preferences, bool isLoading, std::function<void()> onComplete,
                    QWidget* parent = nullptr);

    QPushButton* continueButton() const { return m_continue; }
    bool isLoading() const { return m_loading; }

private:
    void complete();

    Preferences& m_preferences;
    bool m_loading = true;
    std::function<void()> m_onComplete;
    QPushButton* m_continue = nullptr;
};
