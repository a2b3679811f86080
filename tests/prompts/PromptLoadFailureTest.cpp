// Prompt Studio after a load that failed: the prompt list and the editor's
// versions show the failure with "Retry" instead of "No Prompts" or an empty
// editor, and "Retry" loads them again.

#include "prompts/PromptEditorView.h"
#include "prompts/PromptStudioView.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "support/LoadFailureCheck.h"
#include "support/RuntimeFacadeRig.h"

using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
const QByteArray kPrompts = "/api/v2/prompts";
const QByteArray kVersions = "/api/v2/prompts/a/versions";

// Registers good answers for both paths. The test calls it twice: first as the base on which one
// path is made to fail, then again to bring that path back before the retry, so a later
// registration has to replace an earlier one for the same method and path.
void serveContent(RuntimeFacadeRig& rig) {
    rig.gateway.on("GET", kPrompts,
                   FakeReply::json(Json::array({Json{{"id", "a"},
                                                     {"name", "Alpha"},
                                                     {"description", "Reviews Alpha"},
                                                     {"tags", Json::array()},
                                                     {"is_favorite", false},
                                                     {"created_at", "2026-12-01T10:00:00Z"},
                                                     {"updated_at", "2026-12-01T10:00:00Z"},
                                                     {"version_count", 1},
                                                     {"latest_version", 1}}})));
    rig.gateway.on("GET", kVersions,
                   FakeReply::json(Json::array({Json{{"id", "a-v1"},
                                                     {"prompt_id", "a"},
                                                     {"version", 1},
                                                     {"content", "Review {{code}}"},
                                                     {"author", nullptr},
                                                     {"created_at", "2026-12-01T10:00:00Z"}}})));
}

// Opens the first prompt's editor once the list shows it.
PromptEditorView* openFirstPrompt(PromptStudioView& page) {
    // The click below needs a row that is laid out and visible, so the list is awaited first. If
    // it never appears the result is null, which the test catches with ASSERT_NE before it uses
    // the holder.
    if (!waitUntil([&] { return page.promptList()->isVisible() && page.promptList()->count() == 1; })) {
        return nullptr;
    }
    QListWidget* list = page.promptList();
    // visualItemRect() answers in viewport coordinates, and an item view takes its mouse input
    // through the viewport, so the click goes there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    return page.editor();
}

struct LoaderCase {
    const char* name;
    QByteArray failingPath;
    // The widget that holds the failure state, reached once the page is shown.
    std::function<QWidget*(PromptStudioView&)> holder;
    QString failedName;
    QStringList emptyTexts;
    // Serves as a negative check while the failure shows and as the wait condition after the
    // retry, so it must be cheap to poll and false as long as the load has failed.
    std::function<bool(PromptStudioView&)> contentShown;
};

// Each case fails one path only. In "Versions" the prompt list still loads, which is what lets the
// holder function open the editor by clicking the row.
const LoaderCase kLoaders[] = {
    {"PromptList", kPrompts, [](PromptStudioView& page) -> QWidget* { return &page; }, "promptsFailed",
     {"No Prompts", "Create a prompt template"},
     [](PromptStudioView& page) { return page.promptList()->isVisible() && page.promptList()->count() == 1; }},
    {"Versions", kVersions, [](PromptStudioView& page) -> QWidget* { return openFirstPrompt(page); },
     "versionsFailed", {},
     [](PromptStudioView& page) {
         PromptEditorView* editor = page.editor();
         return editor && editor->editor()->isVisible() &&
                editor->editor()->toPlainText() == QStringLiteral("Review {{code}}") &&
                editor->versionList()->count() == 1;
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoaderCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LoaderCase& c, std::ostream* os) {
    *os << c.name;
}

class PromptLoadFailure : public ::testing::TestWithParam<LoaderCase> {};
} // namespace

TEST_P(PromptLoadFailure, ShowsTheFailureWithRetryAndRetryLoads) {
    const LoaderCase& c = GetParam();
    RuntimeFacadeRig rig;
    serveContent(rig);
    // Has to follow serveContent(), whose good answer for this path it replaces. The markup in the
    // detail is expected back unchanged below.
    rig.gateway.on("GET", c.failingPath, FakeReply::detail(500, "prompt store <i>down</i>"));
    PromptStudioView page(*rig.controller);
    page.resize(1200, 800);
    page.show();
    QWidget* holder = c.holder(page);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(waitUntil([&] { return testsupport::shownFailureState(*holder, c.failedName) != nullptr; }));
    testsupport::expectFailureInsteadOfEmpty(*holder, c.failedName, "prompt store <i>down</i>", c.emptyTexts);
    EXPECT_FALSE(c.contentShown(page));

    serveContent(rig);
    // Taken after the failed load and before the click, so the check for before + 1 proves that
    // one press sends exactly one request, however many came earlier.
    const std::size_t before = rig.countOf("GET", c.failingPath);
    testsupport::shownFailureState(*holder, c.failedName)->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return c.contentShown(page); }));
    EXPECT_EQ(rig.countOf("GET", c.failingPath), before + 1);
    EXPECT_EQ(testsupport::shownFailureState(*holder, c.failedName), nullptr);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Loaders, PromptLoadFailure, ::testing::ValuesIn(kLoaders),
                         [](const auto& info) { return std::string(info.param.name); });
