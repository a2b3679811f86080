// The canvas's arithmetic and the cards' looks, headless: placement of the
// content layer, the grid's shift, the zoom's range, edge curves and
// arrowheads, the drags' landing points and the drop target.

#include "workflows/WorkflowCanvasGeometry.h"
#include "workflows/WorkflowNodeCardLook.h"

#include <gtest/gtest.h>

#include "WorkflowTestData.h"

#include <QPointF>

using namespace canvasgeometry;

namespace {

void expectPoint(QPointF actual, QPointF expected, const char* what) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
}

TEST(WorkflowCanvasGeometry, PlacesContentScaledAboutTheCentreAndMovedByThePan) {
    struct Case {
        const char* name;
        QSizeF canvas;
        double zoom;
        QSizeF pan;
        QPointF point;
        QPointF drawn;
    };
    const Case cases[] = {
        {"zoom 2 pushes an off-centre node outside", {1000, 600}, 2.0, {0, 0}, {100, 100}, {-300, -100}},
        {"zoom 1 and no pan is the identity", {1000, 600}, 1.0, {0, 0}, {100, 100}, {100, 100}},
        {"the centre stays put at any zoom", {1000, 600}, 0.5, {0, 0}, {500, 300}, {500, 300}},
        {"the pan is not scaled", {1000, 600}, 2.0, {30, -50}, {500, 300}, {530, 250}},
        {"zoom 0.5 with a pan", {800, 400}, 0.5, {10, 20}, {0, 0}, {210, 120}},
    };
    for (const Case& c : cases) {
        expectPoint(placement(c.canvas, c.zoom, c.pan).map(c.point), c.drawn, c.name);
    }
}

TEST(WorkflowCanvasGeometry, ShiftsTheGridByThePanModuloOneZoomedPeriod) {
    struct Case {
        const char* name;
        QSizeF pan;
        double zoom;
        QPointF shift;
    };
    const Case cases[] = {
        {"zoom 1", {30, -50}, 1.0, {10, -10}},
        {"zoom 0.5", {30, -50}, 0.5, {0, 0}},
        {"zoom 2", {30, -50}, 2.0, {30, -10}},
        {"no pan", {0, 0}, 1.5, {0, 0}},
        {"negative pan keeps its sign", {-5, -45}, 1.0, {-5, -5}},
    };
    for (const Case& c : cases) {
        expectPoint(gridShift(c.pan, c.zoom), c.shift, c.name);
    }
}

TEST(WorkflowCanvasGeometry, ClampsTheZoomAndWritesOnlyChangesOfAHundredth) {
    EXPECT_DOUBLE_EQ(clampZoom(3.0), 2.0);
    EXPECT_DOUBLE_EQ(clampZoom(0.2), 0.5);
    EXPECT_DOUBLE_EQ(clampZoom(1.25), 1.25);

    struct Case {
        const char* name;
        double current, atStart, magnification;
        std::optional<double> written;
    };
    const Case cases[] = {
        {"pinch out past the top", 1.0, 1.5, 2.0, 2.0},
        {"pinch in past the bottom", 1.0, 1.0, 0.2, 0.5},
        {"already at the top", 2.0, 2.0, 1.5, std::nullopt},
        {"a change under 0.01", 1.0, 1.0, 1.005, std::nullopt},
        {"a change of 0.01 or more", 1.0, 1.0, 1.02, 1.02},
        {"relative to the zoom at the start", 1.3, 1.0, 1.2, 1.2},
    };
    for (const Case& c : cases) {
        const auto written = zoomUpdate(c.current, c.atStart, c.magnification);
        ASSERT_EQ(written.has_value(), c.written.has_value()) << c.name;
        if (written) {
            EXPECT_NEAR(*written, *c.written, 1e-12) << c.name;
        }
    }
}

TEST(WorkflowCanvasGeometry, EdgeCurvesLeaveAndArriveHeadingRight) {
    struct Case {
        const char* name;
        QPointF start, end, control1, control2;
    };
    const Case cases[] = {
        {"end to the lower right", {0, 0}, {200, 100}, {100, 0}, {100, 100}},
        {"end to the left swings out", {200, 0}, {0, 0}, {300, 0}, {-100, 0}},
        {"same x is a straight segment", {50, 10}, {50, 90}, {50, 10}, {50, 90}},
        {"start equals end", {40, 40}, {40, 40}, {40, 40}, {40, 40}},
    };
    for (const Case& c : cases) {
        const EdgeCurve curve = edgeCurve(c.start, c.end);
        expectPoint(curve.start, c.start, c.name);
        expectPoint(curve.control1, c.control1, c.name);
        expectPoint(curve.control2, c.control2, c.name);
        expectPoint(curve.end, c.end, c.name);
    }
    const auto arrow = arrowHead({200, 100});
    expectPoint(arrow[0], {192, 94}, "base top");
    expectPoint(arrow[1], {202, 100}, "tip");
    expectPoint(arrow[2], {192, 106}, "base bottom");
    // A vertical edge's arrow still points right.
    const auto vertical = arrowHead({50, 90});
    EXPECT_GT(vertical[1].x(), vertical[0].x());
}

TEST(WorkflowCanvasGeometry, DragsDivideTheScreenTranslationByTheZoom) {
    expectPoint(movedPosition({300, 300}, {100, 50}, 2.0), {350, 325}, "move at zoom 2");
    expectPoint(movedPosition({300, 300}, {100, 50}, 1.0), {400, 350}, "move at zoom 1");
    expectPoint(connectEndPoint({100, 100}, {90, 30}, 1.0), {290, 130}, "connect at zoom 1");
    expectPoint(connectEndPoint({100, 100}, {90, 30}, 2.0), {245, 115}, "connect at zoom 2");
    EXPECT_FALSE(passedDragThreshold({6, 7.9}));
    EXPECT_TRUE(passedDragThreshold({6, 8}));
}

TEST(WorkflowCanvasGeometry, DropTargetIsTheFirstOtherNodeStrictlyInsideTheBox) {
    const std::vector<NodeSpot> ab = {{"A", {100, 100}}, {"B", {300, 100}}};
    struct Case {
        const char* name;
        std::vector<NodeSpot> nodes;
        std::string own;
        QPointF drop;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"A's drag lands on B", ab, "A", {290, 130}, "B"},
        {"exactly 120 across is no hit", ab, "A", {420, 100}, std::nullopt},
        {"exactly 60 down is no hit", ab, "A", {300, 160}, std::nullopt},
        {"just inside both", ab, "A", {419.9, 159.9}, "B"},
        {"the card's own node is skipped", ab, "A", {100, 100}, std::nullopt},
        {"nothing near", ab, "A", {700, 700}, std::nullopt},
        {"list order wins", {{"A", {0, 0}}, {"C", {400, 100}}, {"B", {300, 100}}}, "A", {350, 100}, "C"},
        {"list order wins the other way",
         {{"A", {0, 0}}, {"B", {300, 100}}, {"C", {400, 100}}},
         "A",
         {350, 100},
         "B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dropTarget(c.nodes, c.own, c.drop), c.target) << c.name;
    }
}

WorkflowRun runWith(const std::string& nodeId, WorkflowNodeStatus status) {
    WorkflowRun run = workflowtest::run(WorkflowRunStatus::running);
    WorkflowRunNodeState state;
    state.nodeId = nodeId;
    state.status = status;
    run.nodeStates[nodeId] = state;
    return run;
}

TEST(WorkflowNodeCardLook, StatusTextTintBorderAndShadowFollowTheRunAndTheSelection) {
    using S = WorkflowNodeStatus;
    struct Case {
        const char* name;
        std::optional<WorkflowRun> run;
        bool selected;
        std::optional<QString> text;
        NodeCardTint tint;
    };
    const Case cases[] = {
        {"no run", std::nullopt, false, std::nullopt, NodeCardTint::gray},
        {"no entry for the node", runWith("other", S::failed), false, std::nullopt, NodeCardTint::gray},
        {"pending shows no text", runWith("n", S::pending), false, std::nullopt, NodeCardTint::orange},
        {"running", runWith("n", S::running), false, QStringLiteral("Running"), NodeCardTint::yellow},
        {"waiting keeps its underscores", runWith("n", S::waitingForApproval), false,
         QStringLiteral("Waiting_for_approval"), NodeCardTint::purple},
        {"completed", runWith("n", S::completed), false, QStringLiteral("Completed"), NodeCardTint::green},
        {"failed", runWith("n", S::failed), false, QStringLiteral("Failed"), NodeCardTint::red},
        {"skipped", runWith("n", S::skipped), false, QStringLiteral("Skipped"), NodeCardTint::gray},
        {"selected and failed", runWith("n", S::failed), true, QStringLiteral("Failed"), NodeCardTint::cyan},
        {"selected without a run", std::nullopt, true, std::nullopt, NodeCardTint::cyan},
    };
    const WorkflowNode node = workflowtest::node("n");
    for (const Case& c : cases) {
        const auto selection = c.selected ? std::optional<std::string>("n") : std::optional<std::string>("x");
        const NodeCardLook look = nodeCardLook(node, selection, c.run);
        EXPECT_EQ(look.statusText, c.text) << c.name;
        EXPECT_EQ(look.tint, c.tint) << c.name;
        EXPECT_EQ(look.borderWidth, c.selected ? 2.0 : 1.0) << c.name;
        EXPECT_EQ(look.shadowOpacity, c.selected ? 0.2 : 0.1) << c.name;
    }
    EXPECT_FALSE(nodeCardLook(node, std::nullopt, std::nullopt).isSelected);
}

TEST(WorkflowNodeCardLook, RoleSymbolAndSubtitle) {
    struct Case {
        AgentRole role;
        std::string provider;
        const char* symbol;
        QString subtitle;
    };
    const Case cases[] = {
        {AgentRole::executor, "litellm", "hammer.fill", QStringLiteral("Executor \u2022 litellm")},
        {AgentRole::planner, "", "briefcase.fill", QStringLiteral("Planner \u2022 ")},
        {AgentRole::reviewer, "ollama", "magnifyingglass.circle.fill",
         QStringLiteral("Reviewer \u2022 ollama")},
    };
    for (const Case& c : cases) {
        WorkflowNode node = workflowtest::node("n");
        node.role = c.role;
        node.providerId = c.provider;
        const NodeCardLook look = nodeCardLook(node, std::nullopt, std::nullopt);
        EXPECT_EQ(look.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(look.subtitle, c.subtitle);
    }
}

} // namespace
