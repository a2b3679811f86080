#include "app/SectionPages.h"

#include "agents/ui/AgentsHubView.h"
#include "widgets/AppPageContainer.h"
#include "widgets/DeferredWidget.h"
#include "widgets/EmptyStateView.h"
#include "artifacts/ArtifactsView.h"
#include "artifacts/ArtifactDetailPlugin.h"
#include "daemons/LocalGatewayManager.h"
#include "diagnostics/DiagnosticsView.h"
#include "diagnostics/GatewayDashboardView.h"
#include "evaluation/EvaluationStudioView.h"
#include "knowledge/KnowledgeHubView.h"
#include "knowledge/MemoryHubView.h"
#include "modelstudio/ModelStudioView.h"
#include "prompts/PromptStudioView.h"
#include "runtime/RuntimeController.h"
#include "settings/AdvancedEndpointRowView.h"
#include "settings/LocalEndpointRowsView.h"
#include "settings/LocalGatewayOrchestratorView.h"
#include "settings/MeshHostNameDetector.h"
#include "settings/NodeRoleCards.h"
#include "settings/SettingsView.h"
#include "skills/MCPHubView.h"
#include "skills/MCPSettingsView.h"
#include "skills/SkillsHubView.h"
#include "skills/SkillsSettingsView.h"
#include "workflows/WorkflowsView.h"
#include "workspaces/ui/SessionsHubView.h"
#include "workspaces/ui/WorkspaceDetailView.h"
#include "workspaces/ui/WorkspaceHubView.h"

namespace {
// The settings page with the cards other parts of the settings area build.
SettingsView* makeSettingsPage() {
    SettingsViewParts parts;
    EndpointsCard::Rows rows;
    rows.makeLocalEndpointRows = [] { return LocalEndpointRowsView::create(); };
    rows.makeEndpointRow = [](const EndpointRowSpec& spec) { return AdvancedEndpointRowView::create(spec); };
    const NodeRoleCardFactories cards = nodeRoleCardFactories({standardMeshHostNameDetection(), rows});
    parts.nodeRoleCard = cards.nodeRoleCard;
    // The two largest parts come on later turns, so the click that opens the
    // page is answered with the rest of it at once.
    parts.endpointsCard = [factory = cards.endpointsCard] { return new DeferredWidget(factory); };
    // The error panel never shows a secret the supervisor handed to a daemon.
    parts.orchestratorContent = [] {
        return new DeferredWidget([] {
            return LocalGatewayOrchestratorView::createShared(
                [](const QString& text) { return LocalGatewayManager::shared().redactSecrets(text); });
        });
    };
    parts.mcpSettingsPage = [] { return MCPSettingsView::createShared(); };
    parts.skillsSettingsPage = [] { return SkillsSettingsView::createShared(); };
    return SettingsView::createShared(std::move(parts));
}

// Each section's page joins this list as its area builds it.
void registerBuiltPages(SectionPages& pages) {
    pages.registerPage(AppTab::dashboard, [] { return GatewayDashboardView::createShared(); });
    pages.registerPage(AppTab::agents, [] { return AgentsHubView::createShared(); });
    pages.registerPage(AppTab::artifacts, [] {
        ArtifactsView* view = ArtifactsView::createShared();
        // The overlay shows the artifact loaded from the gateway, rendered by
        // its kind. The detail and the web engine come with a plugin, loaded
        // off the window's thread from the moment the section is first shown.
        view->setDetailFactory(&createPluginArtifactDetail);
        prepareArtifactDetailAhead();
        return view;
    });
    pages.registerPage(AppTab::diagnostics, [] { return DiagnosticsView::createShared(); });
    pages.registerPage(AppTab::knowledge, [] { return KnowledgeHubView::createShared(); });
    pages.registerPage(AppTab::memory, [] { return MemoryHubView::createShared(); });
    pages.registerPage(AppTab::providers, [] { return ModelStudioView::createShared(); });
    pages.registerPage(AppTab::prompts, [] { return PromptStudioView::createShared(); });
    pages.registerPage(AppTab::evals, [] { return EvaluationStudioView::createShared(); });
    pages.registerPage(AppTab::settings, [] { return makeSettingsPage(); });
    pages.registerPage(AppTab::workspaces, [] {
        WorkspaceHubView* hub = WorkspaceHubView::createShared();
        // A card or row opens that workspace's detail, with its sessions.
        hub->setDetailFactory([](const WorkspaceDTO& workspace) -> QWidget* {
            return WorkspaceDetailView::createShared(workspace);
        });
        return hub;
    });
    pages.registerPage(AppTab::sessions, [] { return SessionsHubView::createShared(); });
    pages.registerPage(AppTab::mcpHub, [] { return MCPHubView::createShared(); });
    pages.registerPage(AppTab::skillsHub, [] { return SkillsHubView::createShared(); });
    pages.registerPage(AppTab::workflows, [] { return WorkflowsView::createShared(); });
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
