#pragma once

// The main window's content after the splash: onboarding until it is
// finished, then the sidebar of the fifteen sections and the detail column.
// Pages reach navigateTab through TabNavigation from anywhere inside.

#include "app/MainNavigationModel.h"
#include "app/TabBarState.h"
#include "widgets/TabNavigation.h"

#include <QWidget>

class DetailNavigationStack;
class QListWidget;
class QStackedLayout;
class OnboardingView;
class Preferences;
class SectionPages;

class MainAppView : public QWidget, public TabNavigator {
    Q_OBJECT
public:
    static constexpr int kSidebarMinWidth = 200;
    static constexpr int kSidebarIdealWidth = 250;
    static constexpr int kSidebarMaxWidth = 300;

    MainAppView(Preferences& preferences, const SectionPages& pages, QWidget* parent = nullptr);

    void navigateTab(AppTab tab) override { m_model.navigateTab(tab); }

    MainNavigationModel& model() { return m_model; }
    QListWidget* sidebar() const { return m_sidebar; }
    DetailNavigationStack* detail() const { return m_detail; }
    bool isShowingOnboarding() const;
    TabBarState& tabBarState() const { return m_tabBarState; }

signals:
    // Each time the view comes into view, onboarding or not, and when
    // finishing onboarding brings the sections into view.
    void cameIntoView();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateContent();
    void syncSidebarSelection();
    void rebuildDetailRoot(bool force);
    QWidget* makeDetailRoot(MainNavigationModel::DetailRoot kind);

    Preferences& m_preferences;
    const SectionPages& m_pages;
    MainNavigationModel m_model;
    // The process-wide instance, held for the view's lifetime.
    TabBarState& m_tabBarState = TabBarState::shared();
    QStackedLayout* m_stack = nullptr;
    QWidget* m_split = nullptr;
    OnboardingView* m_onboarding = nullptr;
    QListWidget* m_sidebar = nullptr;
    DetailNavigationStack* m_detail = nullptr;

    // What the current detail root was built for.
    QUuid m_rootId;
    std::optional<AppTab> m_rootTab;
    std::optional<MainNavigationModel::DetailRoot> m_rootKind;
};
