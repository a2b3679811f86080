#pragma once

// First-run onboarding in its least form: pick this machine's role (written
// at once, so the role-change handling runs on the pick), give a Client its
// gateway endpoint, and finish. Finishing on a Master runs the hook that
// starts the config server and the daemon bootstrap.

#include <QWidget>

class Preferences;
class QLineEdit;
class QPushButton;
class QLabel;

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(Preferences& preferences, QWidget* parent = nullptr);

    QPushButton* masterButton() const { return m_master; }
    QPushButton* clientButton() const { return m_client; }
    QLineEdit* endpointField() const { return m_endpoint; }
    QPushButton* finishButton() const { return m_finish; }

signals:
    void finished();

private:
    void pickRole(const QString& role);
    void finish();
    void refresh();

    Preferences& m_preferences;
    QPushButton* m_master = nullptr;
    QPushButton* m_client = nullptr;
    QWidget* m_endpointRow = nullptr;
    QLineEdit* m_endpoint = nullptr;
    QPushButton* m_finish = nullptr;
};
