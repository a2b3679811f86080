// The agent editors' reads, left while the gateway is slow: each ends with
// the wizard or form that asked (closed, or its window gone) and holds none
// of the host's connections. (The hub's agent sync writes the shared store
// and is not one of them.)

#include "agents/ui/AgentBuilderFormModel.h"
#include "agents/ui/AgentBuilderViewModel.h"
#include "agents/ui/AgentWizardCapabilitiesStep.h"
#include "core/DetachedTask.h"

#include <QWidget>
#include <gtest/gtest.h>

#include "AgentWizardTestSupport.h"
#include "support/PageReadsRelease.h"

using agentwizardtest::WizardRig;
using testsupport::PageReadsCase;

namespace {
// Each table holds a single row, so a page's loaded check can compare a size or count with 1 to
// tell an answered read from the empty starting state.
const Json kServers = Json::array({agentwizardtest::server("m1", "GitHub")});
const Json kSkills = Json::array({agentwizardtest::skill("s1", "Lint")});
const Json kKnowledge = Json::array({agentwizardtest::document("k1", "file:///srv/docs/guide.pdf")});
const Json kMemory = Json::array({Json{{"id", "r1"},
                                       {"scope", "user"},
                                       {"scope_id", "u1"},
                                       {"content", "fact"},
                                       {"created_at", "2026-12-13T10:00:00Z"},
                                       {"updated_at", nullptr},
                                       {"metadata_json", nullptr}}});

// What the wizard holds: its view model and the capabilities step over it.
struct Wizard : QWidget {
    // The view model is declared before the step, so it is already built when the step's
    // constructor takes a reference to it. Both are children of this widget, so deleting the
    // wizard deletes them too.
    explicit Wizard(RuntimeController& controller)
        : viewModel(new AgentBuilderViewModel(controller, nullptr, this)),
          step(new AgentWizardCapabilitiesStep(*viewModel, controller, this)) {}
    AgentBuilderViewModel* viewModel;
    AgentWizardCapabilitiesStep* step;
};

// In each case, reads lists the paths asked for first and later those that follow once these are
// answered. One open callback keeps a reference to rig, so the rig must outlive the returned
// cases.
std::vector<PageReadsCase> agentPages(WizardRig& rig) {
    return {
        // The tables load one after the other.
        {.name = "WizardCapabilities",
         .reads = {{"/api/v2/mcp-servers", kServers}},
         .later = {{"/api/v2/skills", kSkills}, {"/api/v2/knowledge", kKnowledge}},
         .open =
             [](RuntimeFacadeRig& r) {
                 auto* vm = new AgentBuilderViewModel(*r.controller);
                 startDetached(vm->loadCapabilities());
                 return vm;
             },
         .loaded =
             [](QObject& page) {
                 auto& vm = static_cast<AgentBuilderViewModel&>(page);
                 // Knowledge is the last table in the chain, so its one row shows that the reads
                 // before it have finished too. The flag alone would also be false before any load
                 // began.
                 return !vm.isLoadingCapabilities() && vm.availableKnowledge().size() == 1;
             }},
        // The memory count first, then the tables.
        {.name = "WizardMemoryCount",
         .reads = {{"/api/v2/memory", kMemory}},
         .later = {{"/api/v2/mcp-servers", kServers},
                   {"/api/v2/skills", kSkills},
                   {"/api/v2/knowledge", kKnowledge}},
         .open =
             [](RuntimeFacadeRig& r) {
                 auto* wizard = new Wizard(*r.controller);
                 // This one call sets off both the step's memory read and the view model's table
                 // reads, so the loaded check below looks at both objects.
                 wizard->step->start();
                 return wizard;
             },
         .loaded =
             [](QObject& page) {
                 auto& wizard = static_cast<Wizard&>(page);
                 return !wizard.step->isLoadingMemory() && wizard.step->memoryCount() == 1 &&
                        wizard.viewModel->availableKnowledge().size() == 1;
             }},
        {.name = "FormTools",
         .reads = {{"/api/v2/mcp-servers", kServers}},
         .open =
             [&rig](RuntimeFacadeRig& r) {
                 auto* form = new AgentBuilderFormModel(*r.controller, rig.context(), r.prefs, nullptr);
                 startDetached(form->fetchAvailableTools());
                 return form;
             },
         .loaded =
             [](QObject& page) {
                 auto& form = static_cast<AgentBuilderFormModel&>(page);
                 // A fetch that failed would also have stopped fetching, so the error has to be
                 // ruled out as well.
                 return !form.isFetchingTools() && !form.toolFetchError();
             }},
    };
}
} // namespace

TEST(AgentEditorReads, EndWithTheirEditorAndFreeTheConnections) {
    // The number of cases is known only from a built list, and building one needs a rig. This rig
    // is dropped once the size is taken.
    const std::size_t count = [] {
        WizardRig rig;
        return agentPages(rig).size();
    }();
    for (std::size_t i = 0; i < count; ++i) {
        // A fresh rig for each case keeps reads and connections left by one page out of the next
        // one's result.
        WizardRig rig;
        // The case is copied because the vector it comes from is a temporary that ends with this
        // statement.
        const PageReadsCase page = agentPages(rig)[i];
        SCOPED_TRACE(page.name);
        testsupport::expectLeftPagesReleaseTheirReads(rig, page);
    }
}
