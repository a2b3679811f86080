#include "app/shell/SectionPages.h"

#include "app/widgets/AppPageContainer.h"
#include "app/widgets/EmptyStateView.h"
#include "diagnostics/DiagnosticsView.h"
#include "diagnostics/GatewayDashboardView.h"
#include "knowledge/KnowledgeHubView.h"
#include "knowledge/MemoryHubView.h"
#include "modelstudio/ModelStudioView.h"
#include "prompts/PromptStudioView.h"
#include "settings/LocalGatewayOrchestratorView.h"
#include "settings/SettingsView.h"

namespace {
// The settings page with the cards other parts of the settings area build.
SettingsView* makeSettingsPage() {
    SettingsViewParts parts;
    parts.orchestratorContent = [] { return LocalGatewayOrchestratorView::createShared(); };
    return SettingsView::createShared(std::move(parts));
}

// Each section's page joins this list as its area builds it.
void registerBuiltPages(SectionPages& pages) {
    pages.registerPage(AppTab::dashboard, [] { return GatewayDashboardView::createShared(); });
    pages.registerPage(AppTab::diagnostics, [] { return DiagnosticsView::createShared(); });
    pages.registerPage(AppTab::knowledge, [] { return KnowledgeHubView::createShared(); });
    pages.registerPage(AppTab::memory, [] { return MemoryHubView::createShared(); });
    pages.registerPage(AppTab::providers, [] { return ModelStudioView::createShared(); });
    pages.registerPage(AppTab::prompts, [] { return PromptStudioView::createShared(); });
    pages.registerPage(AppTab::settings, [] { return makeSettingsPage(); });
}
} // namespace

SectionPages& SectionPages::shared() {
    static SectionPages* instance = [] {
        auto* pages = new SectionPages();
        registerBuiltPages(*pages);
        return pages;
    }();
    return *instance;
}

void SectionPages::registerPage(AppTab tab, Factory factory) {
    m_factories[tab] = std::move(factory);
}

bool SectionPages::isAvailable(AppTab tab) const {
    return m_factories.count(tab) > 0;
}

QWidget* SectionPages::create(AppTab tab) const {
    if (const auto it = m_factories.find(tab); it != m_factories.end() && it->second) {
        if (QWidget* page = it->second()) {
            return page;
        }
    }
    return unavailablePage(tab);
}

QString SectionPages::unavailableDescription() {
    return QStringLiteral("This section is not available in this version.");
}

QWidget* SectionPages::unavailablePage(AppTab tab) {
    auto* empty = new EmptyStateView(AppTabs::icon(tab), AppTabs::title(tab), unavailableDescription());
    empty->setObjectName(QStringLiteral("sectionUnavailable"));
    return new AppPageContainer(AppTabs::title(tab), std::nullopt, nullptr, empty);
}
