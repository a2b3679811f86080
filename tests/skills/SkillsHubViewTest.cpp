// The skills hub page, the skill editor and the painted skill row offscreen
// against the fake gateway: error views and alerts, the row's switch, the editor's
// Save rule, body loading and refused saves; the painted list's filters,
// keyboard walk, row menu and current row across reloads.

#include "skills/SkillsHubView.h"
#include "core/PreferenceKeys.h"
#include "skills/SkillEditView.h"
#include "skills/SkillExportPreviewView.h"
#include "skills/SkillRowDelegate.h"

#include "skills/MCPHubWidgets.h"
#include "store/ModelContainer.h"
#include "widgets/AppearanceController.h"
#include "widgets/EmptyStateView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "SkillsTestData.h"
#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using namespace skilltest;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
const QByteArray kWorkspaces = "/api/v2/workspaces";

Json workspaceJson(const std::string& id, const std::string& name, const std::string& root) {
    return Json{{"id", id},
                {"name", name},
                {"root_path", root},
                {"is_active", true},
                {"created_at", "2026-01-01T00:00:00Z"},
                {"max_depth", 5}};
}

SkillDefinition sampleSkill(const std::string& id = "k-1") {
    SkillDefinition s;
    s.id = id;
    s.name = "web-research";
    s.path = "/skills/web-research/SKILL.md";
    s.runtimeKind = RuntimeKind::antigravitySdk;
    s.isEnabled = true;
    return s;
}

int visibleRows(SkillsHubView& page) {
    return page.listModel().rowCount();
}

// The ids of the list's rows, top to bottom.
std::vector<std::string> shownIds(SkillsHubView& page) {
    std::vector<std::string> ids;
    for (int row = 0; row < page.listModel().rowCount(); ++row) {
        ids.push_back(page.listModel().skillAt(row)->id);
    }
    return ids;
}

std::string currentId(SkillsHubView& page) {
    const SkillDefinition* skill = page.listModel().skillAt(page.skillList()->currentIndex().row());
    return skill ? skill->id : std::string();
}

class SkillsHubViewTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    QTemporaryDir storeDir;
    ModelContainer container{storeDir.path()};

    std::unique_ptr<SkillsHubView> shownPage() {
        auto page = std::make_unique<SkillsHubView>(*rig.controller, rig.bus, container.mainContext());
        page->resize(1000, 700);
        page->show();
        return page;
    }
    std::unique_ptr<SkillEditView> shownEditor(std::optional<SkillDefinition> editing,
                                               std::vector<SkillDefinition>* saved = nullptr) {
        auto editor = std::make_unique<SkillEditView>(
            *rig.controller, std::move(editing), RuntimeKind::claudeAgentSdk,
            [saved](const SkillDefinition& s) {
                if (saved) {
                    saved->push_back(s);
                }
            },
            [] {});
        editor->show();
        return editor;
    }
};
} // namespace

TEST_F(SkillsHubViewTest, AFailedLoadShowsTheErrorViewAndKeepsTheList) {
    rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
    auto page = shownPage();
    ASSERT_TRUE(waitUntil([&] { return visibleRows(*page) == 4 && !page->hub().isLoading(); }));
    EXPECT_EQ(page->body()->currentWidget(), page->skillsLayout());
    EXPECT_EQ(page->sidebar()->count(), 4); // All Categories, Code_exec, Uncategorized, Web Search
    EXPECT_EQ(page->sidebar()->item(2)->text(), QStringLiteral("Uncategorized"));

    rig.gateway.on("GET", kSkills, FakeReply::detail(500, "skills offline"));
    page->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->body()->currentWidget() == page->errorView(); }));
    EXPECT_TRUE(page->errorView()->descriptionLabel()->text().contains(QStringLiteral("skills offline")));
    EXPECT_EQ(page->hub().skills().size(), 5u);
    EXPECT_EQ(page->alert(), nullptr);
}

TEST_F(SkillsHubViewTest, AFailedToggleAlertsWithTheErrorViewBehind) {
    rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
    rig.gateway.on("POST", kSkills + "/k-1/toggle", FakeReply::detail(500, "locked"));
    auto page = shownPage();
    ASSERT_TRUE(waitUntil([&] { return visibleRows(*page) == 4 && !page->hub().isLoading(); }));
    // A click on the first row's painted switch.
    QListView* list = page->skillList();
    const QModelIndex first = page->listModel().index(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, page->rowDelegate()->switchRect(first).center());
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Checked); // stays until the answer
    ASSERT_TRUE(waitUntil([&] { return page->alert() != nullptr; }));
    EXPECT_EQ(page->alert()->text(), QStringLiteral("Failed to toggle skill: locked"));
    EXPECT_EQ(page->body()->currentWidget(), page->errorView());
    EXPECT_TRUE(page->hub().skills().front().isEnabled);
    page->alert()->done(QMessageBox::Ok);
}

TEST_F(SkillsHubViewTest, EngineSwitchHidesCreateAndFolderButtonsAndShowsTheEmptyState) {
    rig.gateway.on("GET", kSkills, FakeReply::json(Json::array()));
    auto page = shownPage();
    ASSERT_TRUE(
        waitUntil([&] { return !page->hub().isLoading() && page->hub().errorMessage() == std::nullopt; }));
    EXPECT_FALSE(page->foldersButton()->isHidden());
    EXPECT_EQ(page->emptyView()->descriptionLabel()->text(),
              QStringLiteral("Add SKILL.md files to your skills folders."));
    EXPECT_FALSE(page->engineHint()->isHidden());
    page->engineButton(RuntimeKind::claudeAgentSdk)->click();
    EXPECT_TRUE(page->foldersButton()->isHidden());
    EXPECT_TRUE(page->newButton()->isHidden());
    EXPECT_FALSE(page->refreshButton()->isHidden());
    EXPECT_TRUE(page->engineHintText()->text().startsWith(QStringLiteral("Skill paths: ~/.claude/skills/")));
}

TEST_F(SkillsHubViewTest, DeleteKeyAsksTheConfirmationAndDeleteRemovesTheRow) {
    rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
    rig.gateway.on("DELETE", kSkills + "/k-2", FakeReply::empty());
    auto page = shownPage();
    ASSERT_TRUE(waitUntil([&] { return visibleRows(*page) == 4 && !page->hub().isLoading(); }));
    page->skillList()->setCurrentIndex(page->listModel().index(1));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(page->skillList(), &press);
    ASSERT_NE(page->deleteConfirmation(), nullptr);
    EXPECT_EQ(page->deleteConfirmation()->text(), QStringLiteral("Delete pdf-reader?"));
    for (auto* button : page->deleteConfirmation()->buttons()) {
        if (button->text() == QStringLiteral("Delete")) {
            button->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return visibleRows(*page) == 3; }));
    EXPECT_EQ(page->deleteConfirmation(), nullptr);
}

TEST_F(SkillsHubViewTest, RowShowsBadgesChipsAndAsksForTheOppositeState) {
    SkillDefinition skill = sampleSkill();
    skill.status = SkillStatus::missingSkillMd;
    skill.isEnabled = false;
    skill.slashCommand = "no-slash";
    SkillDefinition plain = skill;
    plain.id = "k-2";
    plain.status = SkillStatus::disabled;
    plain.slashCommand.reset();
    plain.description = "d";
    plain.runtimeKind = RuntimeKind::claudeAgentSdk;
    plain.isEnabled = true;

    // Both engines in one unfiltered list, as the settings section shows them.
    SkillListModel model;
    model.setSkills({skill, plain});
    QListView list;
    list.setModel(&model);
    auto* delegate = new SkillRowDelegate(&list);
    list.setItemDelegate(delegate);
    list.setSpacing(3);
    list.resize(520, 400);
    list.show();
    ASSERT_EQ(model.rowCount(), 2);
    list.grab();

    const SkillRowFonts fonts = SkillRowFonts::current();
    const QSize box = QCheckBox().sizeHint();
    const auto geometry = [&](int row) {
        return SkillRowGeometry::of(*model.skillAt(row), list.visualRect(model.index(row)), box, fonts);
    };
    const SkillRowGeometry full = geometry(0);
    ASSERT_FALSE(full.badge.isEmpty());
    EXPECT_EQ(QString::fromStdString(skills::statusBadge(skill.status)->text),
              QStringLiteral("Missing SKILL.md"));
    EXPECT_TRUE(full.description.isEmpty());
    EXPECT_FALSE(full.slashChip.isEmpty());
    EXPECT_EQ(full.slashChip.width(), skillChipSize(QStringLiteral("no-slash"), fonts.slash).width());
    EXPECT_EQ(full.runtimeChip.width(),
              skillChipSize(QStringLiteral("Antigravity SDK"), fonts.runtime).width());
    EXPECT_EQ(model.index(0).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Enable web-research"));

    const SkillRowGeometry other = geometry(1);
    EXPECT_TRUE(other.badge.isEmpty());
    EXPECT_TRUE(other.slashChip.isEmpty());
    EXPECT_FALSE(other.description.isEmpty());
    EXPECT_EQ(QString::fromUtf8(skills::runtimeLabel(plain.runtimeKind)), QStringLiteral("Claude Agent SDK"));
    EXPECT_EQ(other.runtimeChip.width(),
              skillChipSize(QStringLiteral("Claude Agent SDK"), fonts.runtime).width());

    // A click on each painted switch asks for the opposite state; the rows
    // keep the listed one.
    std::vector<std::pair<std::string, bool>> flips;
    QObject::connect(&model, &SkillListModel::toggleRequested,
                     [&](const SkillDefinition& s, bool on) { flips.emplace_back(s.id, on); });
    for (int row : {0, 1}) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          delegate->switchRect(model.index(row)).center());
    }
    EXPECT_EQ(flips, (std::vector<std::pair<std::string, bool>>{{"k-1", true}, {"k-2", false}}));
    EXPECT_EQ(model.index(0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(model.index(1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(SkillsHubViewTest, EditorPreselectsTheFirstWorkspaceAndNeedsAName) {
    rig.gateway.on(
        "GET", kWorkspaces,
        FakeReply::json(Json::array({workspaceJson("w-1", "alpha", "/a"), workspaceJson("w-2", "beta", "/b"),
                                     workspaceJson("w-3", "gamma", "/c")})));
    rig.gateway.on("POST", kSkills, FakeReply::json(skillJson("k-new", "made", "claude_agent_sdk"), 201));
    std::vector<SkillDefinition> saved;
    auto editor = shownEditor(std::nullopt, &saved);
    ASSERT_TRUE(waitUntil([&] { return editor->workspacePicker()->count() == 3; }));
    EXPECT_EQ(editor->workspacePicker()->currentText(), QStringLiteral("alpha"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->nameField()->setText(QStringLiteral(" \t"));
    emit editor->nameField()->textEdited(editor->nameField()->text());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->nameField()->setText(QStringLiteral(" made "));
    emit editor->nameField()->textEdited(editor->nameField()->text());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->workspacePicker()->setCurrentIndex(1);
    emit editor->workspacePicker()->activated(1);
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1u; }));
    const Json sent = rig.facadeRequests().back().json();
    EXPECT_EQ(sent.at("workspace_path"), "/b");
    EXPECT_EQ(sent.at("name"), "made");
    EXPECT_EQ(sent.at("runtime_kind"), "claude_agent_sdk");
}

// The skill sheet opens with the focus in its first field, not on Cancel:
// "New Skill" in the name, an edited skill (whose name stays) in its
// description; what one types next goes there.
TEST_F(SkillsHubViewTest, TheSkillSheetOpensWithTheFocusInItsFirstField) {
    struct Case {
        const char* name;
        bool create;
    };
    for (const Case c : {Case{"New Skill", true}, Case{"Edit Skill", false}}) {
        SCOPED_TRACE(c.name);
        rig.gateway.on("GET", kSkills, FakeReply::json(Json::array({skillJson("k-1", "web-research")})));
        rig.gateway.on("GET", kWorkspaces,
                       FakeReply::json(Json::array({workspaceJson("w-1", "alpha", "/a")})));
        rig.gateway.on(
            "GET", kSkills + "/k-1/export",
            FakeReply::json(Json{{"skill", skillJson("k-1", "web-research")}, {"content", "# Body\n"}}));
        auto page = shownPage();
        ASSERT_TRUE(waitUntil([&] { return page->hub().skills().size() == 1u && !page->hub().isLoading(); }));
        page->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return page->isActiveWindow(); }));
        if (c.create) {
            page->newButton()->click();
        } else {
            page->hub().beginEditSkill(page->hub().skills().front());
        }
        ASSERT_TRUE(waitUntil([&] { return page->editView() != nullptr; }));
        SkillEditView* editor = page->editView();
        ASSERT_TRUE(waitUntil([&] {
            return c.create ? editor->workspacePicker()->count() == 1 : editor->editor().bodyLoaded();
        }));
        QLineEdit* field = c.create ? editor->nameField() : editor->descriptionField();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("nothing"));
        // Return in the field belongs to Save, never to Cancel.
        EXPECT_TRUE(editor->saveButton()->isDefault());
        EXPECT_FALSE(editor->cancelButton()->isDefault());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
        EXPECT_TRUE(field->text().endsWith(QStringLiteral("typed"))) << field->text().toStdString();
        const auto& draft = editor->editor().draft();
        EXPECT_EQ(QString::fromStdString(c.create ? draft.name : draft.description), field->text());
        const testsupport::ScreenshotDir shots;
        if (shots.requested() && c.create) {
            AppearanceController appearance(rig.prefs, false);
            EXPECT_TRUE(shots.saveInThemes(
                rig.prefs, *editor->window(),
                {{"Light", "skills-new-sheet-light.png"}, {"Dark", "skills-new-sheet-dark.png"}}));
            rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
            testsupport::resetAppearance();
        }
        editor->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return page->editView() == nullptr; }));
    }
}

TEST_F(SkillsHubViewTest, EditorWithoutWorkspacesKeepsSaveDisabled) {
    rig.gateway.on("GET", kWorkspaces, FakeReply::json(Json::array()));
    auto editor = shownEditor(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !editor->editor().isLoadingWorkspaces(); }));
    EXPECT_FALSE(editor->noWorkspacesLabel()->isHidden());
    editor->nameField()->setText(QStringLiteral("x"));
    emit editor->nameField()->textEdited(editor->nameField()->text());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
}

TEST_F(SkillsHubViewTest, AFailedBodyLoadAlertsAndKeepsSaveDisabled) {
    rig.gateway.on("GET", kSkills + "/k-1/export", FakeReply::detail(404, "gone"));
    auto editor = shownEditor(sampleSkill());
    ASSERT_TRUE(waitUntil([&] { return editor->alert() != nullptr; }));
    EXPECT_EQ(editor->alert()->text(), QStringLiteral("Failed to load skill body: gone"));
    EXPECT_FALSE(editor->nameField()->isEnabled());
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("web-research"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->alert()->done(QMessageBox::Ok);
}

TEST_F(SkillsHubViewTest, ARefusedSaveKeepsTheFields) {
    rig.gateway.on(
        "GET", kSkills + "/k-1/export",
        FakeReply::json(Json{{"skill", skillJson("k-1", "web-research")}, {"content", "# Body\n"}}));
    rig.gateway.on("PUT", kSkills + "/k-1", FakeReply::detail(422, "bad front matter"));
    std::vector<SkillDefinition> saved;
    auto editor = shownEditor(sampleSkill(), &saved);
    ASSERT_TRUE(waitUntil([&] { return editor->editor().bodyLoaded(); }));
    EXPECT_EQ(editor->bodyEditor()->toPlainText(), QStringLiteral("# Body\n"));
    editor->descriptionField()->setText(QStringLiteral("new words"));
    emit editor->descriptionField()->textEdited(editor->descriptionField()->text());
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor->alert() != nullptr; }));
    EXPECT_EQ(editor->alert()->text(), QStringLiteral("bad front matter"));
    const Json sent = rig.facadeRequests().back().json();
    EXPECT_FALSE(sent.contains("name"));
    EXPECT_FALSE(sent.contains("is_enabled"));
    EXPECT_EQ(sent.at("body"), "# Body\n");
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(editor->descriptionField()->text(), QStringLiteral("new words"));
    EXPECT_EQ(editor->bodyEditor()->toPlainText(), QStringLiteral("# Body\n"));
    editor->alert()->done(QMessageBox::Ok);
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

TEST_F(SkillsHubViewTest, AnUneditedBodyIsSentBackByteForByte) {
    // CRLF line ends, a no-break space, a line and a paragraph separator.
    const std::string body = "---\r\nname: x\r\n---\r\nA\u00a0B\u2028C\u2029D\r\n";
    rig.gateway.on("GET", kSkills + "/k-1/export",
                   FakeReply::json(Json{{"skill", skillJson("k-1", "web-research")}, {"content", body}}));
    rig.gateway.on("PUT", kSkills + "/k-1", FakeReply::detail(422, "refused"));
    auto editor = shownEditor(sampleSkill());
    ASSERT_TRUE(waitUntil([&] { return editor->editor().bodyLoaded(); }));
    editor->descriptionField()->setText(QStringLiteral("new words"));
    emit editor->descriptionField()->textEdited(editor->descriptionField()->text());
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor->alert() != nullptr; }));
    EXPECT_EQ(rig.facadeRequests().back().json().at("body"), body);
    editor->alert()->done(QMessageBox::Ok);
    // An edit sends the text as the editor holds it.
    editor->bodyEditor()->appendPlainText(QStringLiteral("E"));
    ASSERT_TRUE(waitUntil([&] { return editor->saveButton()->isEnabled(); }));
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor->alert() != nullptr; }));
    EXPECT_EQ(rig.facadeRequests().back().json().at("body"),
              editor->bodyEditor()->toPlainText().toStdString());
    editor->alert()->done(QMessageBox::Ok);
}

TEST_F(SkillsHubViewTest, ExportPreviewShowsTheTextAndSavesIt) {
    SkillExportResponse exported{sampleSkill(), "---\nname: x\n---\n"};
    SkillExportPreviewView preview(exported);
    EXPECT_EQ(preview.titleLabel()->text(), QStringLiteral("web-research"));
    EXPECT_EQ(preview.contentView()->toPlainText(), QStringLiteral("---\nname: x\n---\n"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SKILL.md"));
    ASSERT_TRUE(preview.saveTo(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("---\nname: x\n---\n"));
    EXPECT_FALSE(preview.saveTo(dir.filePath(QStringLiteral("missing/dir/SKILL.md"))));
}

// Cancel while a save runs closes the editor, but the gateway's answer still
// reaches the hub's list: the created or edited skill shows there.
TEST_F(SkillsHubViewTest, CancelDuringASaveStillListsTheAnswer) {
    struct Case {
        const char* name;
        bool create;
    };
    for (const Case c : {Case{"create", true}, Case{"edit", false}}) {
        SCOPED_TRACE(c.name);
        rig.gateway.on("GET", kSkills, FakeReply::json(Json::array({skillJson("k-1", "web-research")})));
        rig.gateway.on("GET", kWorkspaces,
                       FakeReply::json(Json::array({workspaceJson("w-1", "alpha", "/a")})));
        rig.gateway.on(
            "GET", kSkills + "/k-1/export",
            FakeReply::json(Json{{"skill", skillJson("k-1", "web-research")}, {"content", "# Body\n"}}));
        rig.gateway.on("POST", kSkills, FakeReply::json(skillJson("k-new", "made"), 201).after(300ms));
        rig.gateway.on("PUT", kSkills + "/k-1", FakeReply::json(skillJson("k-1", "renamed")).after(300ms));
        auto page = shownPage();
        ASSERT_TRUE(waitUntil([&] { return page->hub().skills().size() == 1u && !page->hub().isLoading(); }));
        if (c.create) {
            page->hub().beginCreateSkill();
        } else {
            page->hub().beginEditSkill(page->hub().skills().front());
        }
        ASSERT_TRUE(waitUntil([&] { return page->editView() != nullptr; }));
        SkillEditView* editor = page->editView();
        ASSERT_TRUE(waitUntil([&] {
            return c.create ? editor->workspacePicker()->count() == 1 : editor->editor().bodyLoaded();
        }));
        editor->nameField()->setText(QStringLiteral("made"));
        emit editor->nameField()->textEdited(editor->nameField()->text());
        editor->descriptionField()->setText(QStringLiteral("words"));
        emit editor->descriptionField()->textEdited(editor->descriptionField()->text());
        ASSERT_TRUE(editor->saveButton()->isEnabled());
        editor->saveButton()->click();
        ASSERT_TRUE(editor->editor().isSaving());
        editor->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return page->editView() == nullptr; }));
        const std::string expected = c.create ? "made" : "renamed";
        ASSERT_TRUE(waitUntil([&] {
            const auto& skills = page->hub().skills();
            return std::any_of(skills.begin(), skills.end(),
                               [&](const SkillDefinition& s) { return s.name == expected; });
        }));
        EXPECT_EQ(page->hub().skills().size(), c.create ? 2u : 1u);
        EXPECT_FALSE(page->hub().showCreateSkill());
        EXPECT_FALSE(page->hub().editingSkill());
    }
}

// The search field and the category sidebar narrow the painted list; a
// filter that leaves nothing shows the empty state's "no match" text.
TEST_F(SkillsHubViewTest, SearchAndCategoryFilterThePaintedList) {
    struct Case {
        const char* typed;
        std::optional<QString> category; // a sidebar row, clicked
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"", std::nullopt, {"k-1", "k-2", "k-3", "k-5"}},
        {"re", std::nullopt, {"k-1", "k-2"}}, // names and a description
        {"NOTES", std::nullopt, {"k-5"}},     // any case
        {"pdf files", std::nullopt, {"k-2"}}, // the description only
        {"", QStringLiteral("Uncategorized"), {"k-2", "k-5"}},
        {"sh", QStringLiteral("Code_exec"), {"k-3"}},
        {"zzz", QStringLiteral("Web Search"), {}},
        {"", QStringLiteral("All Categories"), {"k-1", "k-2", "k-3", "k-5"}},
    };
    rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
    auto page = shownPage();
    ASSERT_TRUE(waitUntil([&] { return visibleRows(*page) == 4 && !page->hub().isLoading(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (!page->hub().searchText().empty()) {
            page->clearSearchButton()->click();
        }
        QTest::keyClicks(page->searchField(), QString::fromUtf8(c.typed));
        if (c.category) {
            const auto items = page->sidebar()->findItems(*c.category, Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            const QRect at = page->sidebar()->visualItemRect(items.front());
            QTest::mouseClick(page->sidebar()->viewport(), Qt::LeftButton, {}, at.center());
        }
        EXPECT_EQ(shownIds(*page), c.ids);
        if (c.ids.empty()) {
            EXPECT_EQ(page->listArea()->currentWidget()->findChild<EmptyStateView*>(), page->emptyView());
            EXPECT_EQ(page->emptyView()->descriptionLabel()->text(),
                      QStringLiteral("No skills match the selected filters."));
        } else {
            EXPECT_EQ(page->listArea()->currentIndex(), 0);
        }
    }
}

// The category sidebar's arrow keys choose a category as a click does.
TEST_F(SkillsHubViewTest, SidebarArrowKeysFilterTheList) {
    rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
    auto page = shownPage();
    ASSERT_TRUE(waitUntil([&] { return visibleRows(*page) == 4 && !page->hub().isLoading(); }));
    QListWidget* sidebar = page->sidebar();
    ASSERT_EQ(sidebar->currentRow(), 0); // All Categories
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(page->hub().selectedCategory(), std::optional<std::string>("Code_exec"));
    EXPECT_EQ(shownIds(*page), (std::vector<std::string>{"k-3"}));
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(page->hub().selectedCategory(), std::optional<std::string>("Uncategorized"));
    EXPECT_EQ(shownIds(*page), (std::vector<std::string>{"k-2", "k-5"}));
    EXPECT_EQ(sidebar->currentItem()->text(), QStringLiteral("Uncategorized"));
    // The chosen row keeps its symbol, in the accent.
    const QImage symbol = sidebar->currentItem()
                              ->icon()
                              .pixmap(QSize(16, 16), QIcon::Selected)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    int accentPixels = 0;
    for (int y = 0; y < symbol.height(); ++y) {
        for (int x = 0; x < symbol.width(); ++x) {
            const QColor c = symbol.pixelColor(x, y);
            accentPixels += c.alpha() > 128 && c.blue() > 200 && c.red() < 80 ? 1 : 0;
        }
    }
    EXPECT_GT(accentPixels, 0);
    QTest::keyClick(sidebar, Qt::Key_Home);
    EXPECT_EQ(page->hub().selectedCategory(), std::nullopt);
    EXPECT_EQ(visibleRows(*page), 4);
}

// The arrows walk the rows, Return opens the editor on the current skill,
// Space flips its switch, and the row menu (Shift+F10 or the menu key)
// acts on the skill it was opened for even after a reload moved its row.
TEST_F(SkillsHubViewTest, TheKeyboardWalksOpensTogglesAndReachesTheRowMenu) {
    rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
    rig.gateway.on("GET", kSkills + "/k-2/export",
                   FakeReply::json(Json{{"skill", skillJson("k-2", "pdf-reader")}, {"content", "# Body\n"}}));
    rig.gateway.on("POST", kSkills + "/k-2/toggle",
                   FakeReply::json(skillJson("k-2", "pdf-reader", "antigravity_sdk", std::nullopt, true,
                                             "Reads PDF files")));
    auto page = shownPage();
    ASSERT_TRUE(waitUntil([&] { return visibleRows(*page) == 4 && !page->hub().isLoading(); }));
    QListView* list = page->skillList();
    // The painted switch is named for assistive tools, the row by its skill.
    EXPECT_EQ(page->listModel().index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("web-research"));
    EXPECT_EQ(page->listModel().index(0).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Enable web-research"));
    // As assistive tools read it: the row, its switch's name and state.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), 4);
    QAccessibleInterface* first = rows->child(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("web-research"));
    EXPECT_EQ(first->text(QAccessible::Description), QStringLiteral("Enable web-research"));
    EXPECT_TRUE(first->state().checkable);
    EXPECT_TRUE(first->state().checked);
    EXPECT_FALSE(rows->child(1)->state().checked); // pdf-reader is off
    page->activateWindow();
    list->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    EXPECT_EQ(currentId(*page), "k-1");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(currentId(*page), "k-2");

    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(page->hub().editingSkill());
    EXPECT_EQ(page->hub().editingSkill()->id, "k-2");
    ASSERT_TRUE(waitUntil([&] { return page->editSheet() != nullptr; }));
    page->editSheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return page->editSheet() == nullptr && !page->hub().editingSkill(); }));

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page->hub().skills().at(1).isEnabled; }));
    const auto sent = rig.facadeRequests().back();
    EXPECT_EQ(sent.rawPath, kSkills + "/k-2/toggle");
    EXPECT_EQ(sent.json().at("is_enabled"), true);
    EXPECT_EQ(page->listModel().index(1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(currentId(*page), "k-2");

    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(currentId(*page), "k-3");
    struct Opener {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Opener opener : {Opener{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
                                Opener{"menu key", Qt::Key_Menu, Qt::NoModifier}}) {
        SCOPED_TRACE(opener.name);
        QTest::keyClick(list, opener.key, opener.modifiers);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (QAction* action : menu->actions()) {
            items << action->text();
        }
        EXPECT_EQ(items, (QStringList{"Edit", "Export", "Delete"}));
        // A reload while the menu is open puts a new skill above "shell".
        Json moved = sampleSkills();
        moved.insert(moved.begin(), skillJson("k-0", "alpha"));
        rig.gateway.on("GET", kSkills, FakeReply::json(moved));
        runTask(page->hub().loadSkills());
        ASSERT_EQ(shownIds(*page), (std::vector<std::string>{"k-0", "k-1", "k-2", "k-3", "k-5"}));
        EXPECT_EQ(currentId(*page), "k-3");
        menu->findChild<QAction*>(QStringLiteral("deleteSkill"))->trigger();
        menu->close();
        ASSERT_TRUE(page->hub().deleteCandidate());
        EXPECT_EQ(page->hub().deleteCandidate()->id, "k-3");
        page->hub().cancelDelete();
        rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
        runTask(page->hub().loadSkills());
        ASSERT_EQ(currentId(*page), "k-3");
    }
}

// The current row follows its skill when a reload moves it, and is gone
// with it.
TEST_F(SkillsHubViewTest, TheCurrentRowStaysOnItsSkillAcrossReloads) {
    rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
    auto page = shownPage();
    ASSERT_TRUE(waitUntil([&] { return visibleRows(*page) == 4 && !page->hub().isLoading(); }));
    page->skillList()->setCurrentIndex(page->listModel().index(2)); // shell
    ASSERT_EQ(currentId(*page), "k-3");

    const Json sample = sampleSkills();
    Json reversed = Json::array();
    for (auto it = sample.rbegin(); it != sample.rend(); ++it) {
        reversed.push_back(*it);
    }
    rig.gateway.on("GET", kSkills, FakeReply::json(reversed));
    runTask(page->hub().loadSkills());
    ASSERT_EQ(shownIds(*page), (std::vector<std::string>{"k-5", "k-3", "k-2", "k-1"}));
    EXPECT_EQ(currentId(*page), "k-3");
    EXPECT_EQ(page->skillList()->currentIndex().row(), 1);
    // Each row, sized from what earlier lists measured, is as tall as its content.
    const SkillRowFonts fonts = SkillRowFonts::current();
    for (int row = 0; row < visibleRows(*page); ++row) {
        const QRect at = page->skillList()->visualRect(page->listModel().index(row));
        EXPECT_EQ(
            at.height(),
            SkillRowGeometry::of(*page->listModel().skillAt(row), at, QCheckBox().sizeHint(), fonts).height);
    }

    // A search keeps it while it matches.
    QTest::keyClicks(page->searchField(), QStringLiteral("sh"));
    ASSERT_EQ(shownIds(*page), (std::vector<std::string>{"k-3"}));
    EXPECT_EQ(currentId(*page), "k-3");
    page->clearSearchButton()->click();
    ASSERT_EQ(visibleRows(*page), 4);
    EXPECT_EQ(currentId(*page), "k-3");

    Json without = Json::array();
    for (const Json& skill : reversed) {
        if (skill.at("id") != "k-3") {
            without.push_back(skill);
        }
    }
    rig.gateway.on("GET", kSkills, FakeReply::json(without));
    runTask(page->hub().loadSkills());
    EXPECT_EQ(visibleRows(*page), 3);
    EXPECT_EQ(currentId(*page), "");
}

// The painted row lays out what the row widget shows: the badge only for a
// bad status, the description and the slash chip only when the skill has
// them, all inside the card; its height grows with a wrapped description.
TEST_F(SkillsHubViewTest, PaintedRowsPlaceEveryPartInsideTheCard) {
    const SkillRowFonts fonts = SkillRowFonts::current();
    const QSize box = QCheckBox().sizeHint();
    const QRect card(0, 0, 480, 0);
    SkillDefinition skill = sampleSkill();
    skill.status = SkillStatus::missingSkillMd;
    skill.slashCommand = "/research";
    const SkillRowGeometry full = SkillRowGeometry::of(skill, card, box, fonts);
    EXPECT_FALSE(full.badge.isEmpty());
    EXPECT_FALSE(full.slashChip.isEmpty());
    EXPECT_TRUE(full.description.isEmpty());
    EXPECT_LT(full.name.right(), full.badge.left());
    EXPECT_LT(full.badge.right(), full.enableSwitch.left());
    EXPECT_LT(full.slashChip.right(), full.runtimeChip.left());
    const QRect inside(card.left(), card.top(), card.width(), full.height);
    for (const QRect& part :
         {full.name, full.badge, full.enableSwitch, full.slashChip, full.runtimeChip, full.path}) {
        EXPECT_TRUE(inside.contains(part)) << part.x() << "," << part.y();
    }

    // A name with room is never cut (the painter elides at the name's width).
    for (const char* name : {"shell", "notes", "web-research", "pdf-reader", "Ilj"}) {
        SkillDefinition named = skill;
        named.name = name;
        const QRect at = SkillRowGeometry::of(named, card, box, fonts).name;
        EXPECT_EQ(QFontMetrics(fonts.name).elidedText(QString::fromUtf8(name), Qt::ElideRight, at.width()),
                  QString::fromUtf8(name));
    }

    skill.status = SkillStatus::disabled;
    skill.slashCommand.reset();
    skill.description = "short";
    const SkillRowGeometry plain = SkillRowGeometry::of(skill, card, box, fonts);
    EXPECT_TRUE(plain.badge.isEmpty());
    EXPECT_TRUE(plain.slashChip.isEmpty());
    EXPECT_FALSE(plain.description.isEmpty());
    EXPECT_GT(plain.height, full.height - full.badge.height() / 2);
    skill.description = std::string(60, 'w') + " " + std::string(60, 'w') + " " + std::string(60, 'w');
    const SkillRowGeometry wrapped = SkillRowGeometry::of(skill, card, box, fonts);
    EXPECT_GT(wrapped.description.height(), plain.description.height());
    EXPECT_EQ(wrapped.height - plain.height, wrapped.description.height() - plain.description.height());

    // The list sizes rows from line heights alone: the same heights as laid out.
    SkillDefinition bare = sampleSkill();
    bare.status = SkillStatus::missingSkillMd;
    bare.slashCommand = "/research";
    EXPECT_EQ(SkillRowGeometry::heightOf(bare, 0, box, fonts), full.height);
    EXPECT_EQ(SkillRowGeometry::heightOf(skill, wrapped.description.height(), box, fonts), wrapped.height);
    skill.description = "short";
    EXPECT_EQ(SkillRowGeometry::heightOf(skill, plain.description.height(), box, fonts), plain.height);
}
