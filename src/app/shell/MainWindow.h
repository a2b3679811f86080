#pragma once

// The main window ("main"): its root is the splash view. Each time its
// content is shown it applies the appearance and runs the shown hook.

#include <QMainWindow>
#include <chrono>

class AppearanceController;
class Preferences;
class SectionPages;
class SplashScreenView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Preferences& preferences, AppearanceController& appearance, const SectionPages& pages,
               std::chrono::milliseconds splashDuration, QWidget* parent = nullptr);
    // The application's window over the shared services.
    MainWindow();

    SplashScreenView* splash() const { return m_splash; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppearanceController& m_appearance;
    SplashScreenView* m_splash = nullptr;
};
