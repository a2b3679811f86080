#include "app/MainAppView.h"

#include "core/AppLogger.h"
#include "app/GatewayNotConfiguredView.h"
#include "app/OnboardingView.h"
#include "app/SectionPages.h"
#include "app/SidebarItemDelegate.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"
#include "widgets/ThemedSurface.h"

#include <QLabel>
#include <QListWidget>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
constexpr int kTabRole = Qt::UserRole + 1;
}

MainAppView::MainAppView(Preferences& preferences, const SectionPages& pages, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_pages(pages), m_model(preferences) {
    TabNavigation::install(this, this);
    m_stack = new QStackedLayout(this);

    m_split = new QWidget(this);
    auto* splitLayout = new QVBoxLayout(m_split);
    splitLayout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, m_split);
    splitter->setObjectName(QStringLiteral("mainSplitter"));
    splitter->setChildrenCollapsible(false);
    splitLayout->addWidget(splitter);

    auto* sidebarColumn = new ThemedSurface(ThemeColors::backgroundSecondary, splitter);
    sidebarColumn->setObjectName(QStringLiteral("sidebarColumn"));
    sidebarColumn->setMinimumWidth(kSidebarMinWidth);
    sidebarColumn->setMaximumWidth(kSidebarMaxWidth);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(ThemeManager::metricSmall, ThemeManager::metricLarge,
                                      ThemeManager::metricSmall, ThemeManager::metricSmall);
    sidebarLayout->setSpacing(ThemeManager::metricSmall);
    auto* sidebarTitle = new QLabel(QStringLiteral("Brisvel"), sidebarColumn);
    sidebarTitle->setObjectName(QStringLiteral("sidebarTitle"));
    sidebarTitle->setFont(ThemeManager::font(TextStyle::title3, QFont::Bold));
    sidebarTitle->setContentsMargins(ThemeManager::metricSmall, 0, 0, 0);
    ThemeManager::setTextRole(sidebarTitle, "primary");
    sidebarLayout->addWidget(sidebarTitle);

    m_sidebar = new QListWidget(sidebarColumn);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setFont(ThemeManager::bodyFont());
    m_sidebar->viewport()->setAutoFillBackground(false);
    m_sidebar->setItemDelegate(new SidebarItemDelegate(m_sidebar));
    m_sidebar->setMouseTracking(true);
    for (AppTab tab : AppTabs::allCases()) {
        auto* item = new QListWidgetItem(IconTable::icon(AppTabs::icon(tab), ThemeColors::accent),
                                         AppTabs::title(tab), m_sidebar);
        item->setData(kTabRole, static_cast<int>(tab));
    }
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = m_sidebar->selectedItems();
        if (selected.isEmpty()) {
            m_model.setSelectedTab(std::nullopt);
        } else {
            m_model.setSelectedTab(static_cast<AppTab>(selected.first()->data(kTabRole).toInt()));
        }
    });
    sidebarLayout->addWidget(m_sidebar, 1);

    m_detail = new DetailNavigationStack(splitter);
    m_detail->setObjectName(QStringLiteral("detail"));
    splitter->addWidget(sidebarColumn);
    splitter->addWidget(m_detail);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kSidebarIdealWidth, 1000});
    m_stack->addWidget(m_split);

    connect(&m_model, &MainNavigationModel::selectedTabChanged, this, [this] { syncSidebarSelection(); });
    connect(&m_model, &MainNavigationModel::detailReset, this, [this] { rebuildDetailRoot(true); });
    connect(&m_model, &MainNavigationModel::gatesChanged, this, &MainAppView::updateContent);

    syncSidebarSelection();
    updateContent();
}

bool MainAppView::isShowingOnboarding() const {
    return m_onboarding && m_stack->currentWidget() == m_onboarding;
}

void MainAppView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        emit cameIntoView();
    }
}

void MainAppView::updateContent() {
    if (m_model.showsOnboarding()) {
        if (!m_onboarding) {
            AppLogger::shared().info("[Startup] The main view shows onboarding.", "Shell");
            m_onboarding = new OnboardingView(m_preferences, this);
            m_stack->addWidget(m_onboarding);
        }
        m_stack->setCurrentWidget(m_onboarding);
        return;
    }
    m_stack->setCurrentWidget(m_split);
    const bool leftOnboarding = m_onboarding != nullptr;
    if (m_onboarding) {
        AppLogger::shared().info("[Startup] The main view shows the sections.", "Shell");
        m_stack->removeWidget(m_onboarding);
        m_onboarding->deleteLater();
        m_onboarding = nullptr;
    }
    rebuildDetailRoot(false);
    if (leftOnboarding && isVisible()) {
        // The sections come into view for the first time, now with the role
        // and the gateway's address settled: what the start of the next
        // launch would fetch is fetched now, not at that launch.
        emit cameIntoView();
    }
}

void MainAppView::syncSidebarSelection() {
    const QSignalBlocker block(m_sidebar);
    const std::optional<AppTab> tab = m_model.selectedTab();
    if (!tab) {
        m_sidebar->clearSelection();
        m_sidebar->setCurrentItem(nullptr);
        return;
    }
    QListWidgetItem* item = m_sidebar->item(static_cast<int>(*tab));
    m_sidebar->setCurrentItem(item);
    item->setSelected(true);
}

void MainAppView::rebuildDetailRoot(bool force) {
    const MainNavigationModel::DetailRoot kind = m_model.detailRoot();
    const bool same =
        m_rootKind == kind && m_rootTab == m_model.selectedTab() && m_rootId == m_model.tabSelectionId();
    if (same && !force) {
        return;
    }
    m_rootKind = kind;
    m_rootTab = m_model.selectedTab();
    m_rootId = m_model.tabSelectionId();
    m_detail->setRoot(makeDetailRoot(kind));
}

QWidget* MainAppView::makeDetailRoot(MainNavigationModel::DetailRoot kind) {
    switch (kind) {
    case MainNavigationModel::DetailRoot::selectPrompt: {
        auto* surface = new ThemedSurface(ThemeColors::background);
        auto* layout = new QVBoxLayout(surface);
        auto* empty = new EmptyStateView(QStringLiteral("sidebar.left"), QStringLiteral("Select an option"),
                                         QStringLiteral("Choose a section from the menu to begin."),
                                         std::nullopt, nullptr, surface);
        empty->setObjectName(QStringLiteral("selectAnOption"));
        layout->addWidget(empty);
        return surface;
    }
    case MainNavigationModel::DetailRoot::notConfigured: {
        auto* view =
            new GatewayNotConfiguredView([this](std::optional<AppTab> tab) { m_model.setSelectedTab(tab); });
        view->setObjectName(QStringLiteral("gatewayNotConfigured"));
        return view;
    }
    case MainNavigationModel::DetailRoot::page:
        break;
    }
    return m_pages.create(*m_model.selectedTab());
}
