#pragma once

// The places where the start-up wiring of the services plugs into the
// window. Each is optional; the window runs whatever is installed.

#include <QString>
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

class ShellHooks {
public:
    static ShellHooks& shared();

    // Each time the main window's content is shown (store de-duplication).
    std::function<void()> mainWindowShown;
    // Each time the main view comes into view, also while onboarding shows:
    // migrations, the daemon start on a Master, the system providers.
    std::function<QCoro::Task<void>()> mainStartupTask;
    // Onboarding finished with the role "master": config server and bootstrap.
    std::function<void()> onboardingFinishedOnMaster;
    // The gateway's REST base URL at the moment of asking (the setup check).
    std::function<QUrl()> gatewayBaseURL;
    // Builds the Master node setup page that onboarding's last page shows on
    // a Master; without it that page shows a short note instead.
    std::function<QWidget*()> masterNodeSetupPage;
    // Tells the user what the start-up's work in the background could not do
    // (a deletion a start could not finish): over the window, once each.
    std::function<void(const QString& title, const QString& message)> showNotice;
};
