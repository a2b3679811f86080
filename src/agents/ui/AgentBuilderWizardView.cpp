/*
 * Runs the agent wizard as a dialog that keeps almost no state of its own: the buttons call the
 * view model, its changed() signal leads to redraw(), and redraw() derives the title, the step
 * rows, the step view and the buttons from it. showStep() swaps the step view when the step
 * differs from the one on screen. Saving goes from pressSave(), through a confirmation under the
 * God Mode policy, to startSave(), which waits for the view model and then emits saved() and
 * offers the closing dialog. The two small widgets at the top paint themselves from theme colours
 * read at paint time.
 */
#include "agents/ui/AgentBuilderWizardView.h"

#include "agents/ui/AgentWizardCapabilitiesStep.h"
#include "agents/ui/AgentWizardIdentityStep.h"
#include "agents/ui/AgentWizardModelStep.h"
#include "agents/ui/AgentWizardReviewStep.h"
#include "agents/ui/AgentWizardSecurityStep.h"
#include "agents/ui/AgentWizardWidgets.h"
#include "core/DetachedTask.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/ErrorAlert.h"
#include "widgets/IconTable.h"
#include "widgets/PageScrollArea.h"
#include "widgets/TabNavigation.h"
#include "widgets/ThemedSurface.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <iostream>

using AgentWizardWidgets::label;

// --- Step row -----------------------------------------------------------------

WizardStepRow::WizardStepRow(AgentWizardStep step, QWidget* parent) : QWidget(parent), m_step(step) {
    setAccessibleName(AgentWizardSteps::title(step));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// redraw() calls this on each row after any change in the view model, a typed letter included, so
// the comparison keeps rows whose state is the same from repainting.
void WizardStepRow::setCurrent(bool current) {
    if (m_current != current) {
        m_current = current;
        update();
    }
}

QSize WizardStepRow::sizeHint() const {
    // The row is at least 44 pixels high: a font height of 17 gives max(17, 24) + 20 = 44, one of
    // 30 gives 50. The vertical policy is Fixed, so this height is binding, while the width of 200
    // may grow.
    return {200, std::max(QFontMetrics(ThemeManager::bodyFont()).height(), 24) + 20};
}

void WizardStepRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fore = m_current ? ThemeColors::accent.current() : ThemeColors::textSecondary.current();
    if (m_current) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(path, ThemeColors::accent.withOpacity(0.15).current());
    }
    // The 16-pixel symbol sits in the middle of a 24-pixel slot that starts after the 16-pixel
    // margin, so it covers x 20 to 36. The title starts 12 pixels after the slot, at 52; in a row
    // 224 wide it gets 224 - 52 - 16 = 156 pixels.
    IconTable::paint(&p, QRectF(16 + 4, (height() - 16) / 2.0, 16, 16), AgentWizardSteps::symbol(m_step),
                     fore);
    p.setFont(ThemeManager::bodyFont());
    p.setPen(fore);
    p.drawText(QRect(16 + 24 + 12, 0, width() - 16 - 24 - 12 - 16, height()),
               Qt::AlignLeft | Qt::AlignVCenter, AgentWizardSteps::title(m_step));
}

// --- Navigation button ------------------------------------------------------------

WizardNavButton::WizardNavButton(const QString& text, const AdaptiveColor& fill, QWidget* parent)
    : QAbstractButton(parent), m_fill(fill), m_idleText(text) {
    setText(text);
    setFont(ThemeManager::headlineFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The idle text is kept apart so that leaving the busy state brings it back. Both the text and the
// ring change sizeHint(), and the size policy is Fixed, so the layout must be told through
// updateGeometry() or the longer busy text would be squeezed into the old width.
void WizardNavButton::setBusy(bool busy, const QString& busyText) {
    m_busy = busy;
    setText(busy ? busyText : m_idleText);
    updateGeometry();
    update();
}

QSize WizardNavButton::sizeHint() const {
    const QFontMetrics fm(font());
    // Room for the ring (16) and its gap (8), the same numbers paintEvent() uses. A text 80 pixels
    // wide asks for 128 when idle and 152 when busy.
    const int busy = m_busy ? 16 + 8 : 0;
    return {fm.horizontalAdvance(text()) + 48 + busy, fm.height() + 16};
}

void WizardNavButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the centre of the one-pixel border, drawn along the same path when
    // disabled, on pixel centres, so it stays sharp and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QColor fill = isEnabled() ? m_fill.current() : ThemeColors::surface.current();
    if (isDown()) {
        fill = fill.darker(115);
    }
    p.fillPath(path, fill);
    if (!isEnabled()) {
        p.setPen(QPen(ThemeColors::border.current(), 1));
        p.drawPath(path);
    }
    // QAbstractButton paints nothing itself, so keyboard focus would be invisible without this
    // ring.
    if (hasFocus()) {
        p.setPen(QPen(ThemeColors::textPrimary.current(), 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    p.setFont(font());
    p.setPen(isEnabled() ? ThemeColors::onAccent() : ThemeColors::textTertiary.current());
    QRect textRect = rect();
    if (m_busy) {
        // A small busy ring before the text.
        const QFontMetrics fm(font());
        const int total = 16 + 8 + fm.horizontalAdvance(text());
        // Ring, gap and text are centred as one block. With a width of 152 and a text of 80, total
        // is 104, x is 24 and the text starts at 48, which leaves 24 pixels on either side.
        const int x = (width() - total) / 2;
        p.save();
        p.setPen(QPen(p.pen().color(), 2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock: the arc
        // starts at the top and runs 270 degrees, leaving the upper right quarter open. It is a
        // still picture; no timer turns it.
        p.drawArc(QRectF(x, (height() - 16) / 2.0, 16, 16), 90 * 16, 270 * 16);
        p.restore();
        textRect.setLeft(x + 16 + 8);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    p.drawText(textRect, Qt::AlignCenter, text());
}

// --- Wizard -------------------------------------------------------------------

AgentBuilderWizardView::AgentBuilderWizardView(RuntimeController& controller, ModelContext& context,
                                               std::shared_ptr<PallexAgent> editingAgent, QWidget* parent)
    : QDialog(parent), m_controller(controller), m_context(context),
      m_viewModel(std::make_unique<AgentBuilderViewModel>(controller, std::move(editingAgent))) {
    setObjectName(QStringLiteral("agentWizard"));
    // Blocks input to the parent window and its ancestors, not to the application's other windows.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(1040, 760);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    ThemeManager::setBackgroundRole(this, "background");

    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("stepList"));
    list->setFixedWidth(240);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(8, 24, 8, 24);
    listColumn->setSpacing(8);
    QLabel* header = label(QStringLiteral("Agent Studio"), ThemeManager::titleFont(), "primary");
    header->setContentsMargins(16, 0, 16, 16);
    listColumn->addWidget(header);
    for (AgentWizardStep step : AgentWizardSteps::allCases()) {
        auto* row = new WizardStepRow(step);
        m_rows.push_back(row);
        listColumn->addWidget(row);
    }
    listColumn->addStretch(1);
    outer->addWidget(list);
    auto* split = new QFrame();
    split->setFixedWidth(1);
    split->setProperty("themeDivider", true);
    split->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(split);

    auto* area = new ThemedSurface(ThemeColors::backgroundSecondary);
    auto* areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, 0, 0, 0);
    areaColumn->setSpacing(0);
    auto* toolbar = new QHBoxLayout();
    toolbar->setContentsMargins(16, 10, 16, 0);
    toolbar->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("wizardCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // could then press Cancel. Back is set the same way below; the WizardNavButtons are no
    // QPushButtons, so the mechanism passes them by.
    m_cancel->setAutoDefault(false);
    toolbar->addWidget(m_cancel);
    areaColumn->addLayout(toolbar);

    m_scroll = makePageScrollArea(QStringLiteral("wizardScroll"), Qt::ScrollBarAsNeeded);
    auto* content = new QWidget();
    content->setAutoFillBackground(false);
    m_stepColumn = new QVBoxLayout(content);
    m_stepColumn->setContentsMargins(32, 32, 32, 32);
    m_stepColumn->setSpacing(24);
    m_title = label(QString(), ThemeManager::titleFont(), "primary");
    m_title->setObjectName(QStringLiteral("stepTitle"));
    // The title must stay at index 0 and the stretch last: showStep() inserts the step view at
    // index 1, between them, and the stretch keeps short steps at the top.
    m_stepColumn->addWidget(m_title);
    m_stepColumn->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The step area's own colour shows through the scrolling region.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    content->setObjectName(QStringLiteral("wizardContent"));
    // The selector names this one widget, so the transparent background does not spread to the
    // step's own controls.
    content->setStyleSheet(QStringLiteral("QWidget#wizardContent { background: transparent; }"));
    areaColumn->addWidget(m_scroll, 1);
    areaColumn->addWidget(AgentWizardWidgets::divider());

    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("navigationBar"));
    ThemeManager::setBackgroundRole(bar, "background");
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 16, 16, 16);
    m_back = new QPushButton(QStringLiteral("Back"));
    m_back->setObjectName(QStringLiteral("wizardBack"));
    m_back->setFlat(true);
    m_back->setFont(ThemeManager::bodyFont());
    m_back->setAutoDefault(false);
    m_back->setAccessibleName(QStringLiteral("Previous Step"));
    m_back->setAccessibleDescription(QStringLiteral("Goes back to the previous step in the wizard"));
    barRow->addWidget(m_back);
    // Takes the place of Back on the first step; redraw() shows exactly one of the two.
    m_backGap = new QWidget();
    m_backGap->setObjectName(QStringLiteral("wizardBackGap"));
    m_backGap->setFixedWidth(60);
    barRow->addWidget(m_backGap);
    barRow->addStretch(1);
    // Next and Save Agent are both created here and share the right end of the bar; redraw() shows
    // Save Agent on the last step and Next on the others.
    m_next = new WizardNavButton(QStringLiteral("Next"), ThemeColors::accent);
    m_next->setObjectName(QStringLiteral("wizardNext"));
    m_next->setAccessibleName(QStringLiteral("Next Step"));
    m_next->setAccessibleDescription(QStringLiteral("Proceeds to the next step in the wizard"));
    barRow->addWidget(m_next);
    m_save = new WizardNavButton(QStringLiteral("Save Agent"), ThemeColors::success);
    m_save->setObjectName(QStringLiteral("wizardSave"));
    m_save->setAccessibleName(QStringLiteral("Save Agent"));
    m_save->setAccessibleDescription(
        QStringLiteral("Saves this agent. Start a session for it from a workspace."));
    barRow->addWidget(m_save);
    areaColumn->addWidget(bar);
    outer->addWidget(area, 1);

    connect(m_cancel, &QPushButton::clicked, this, &AgentBuilderWizardView::reject);
    connect(m_back, &QPushButton::clicked, this, [this] { m_viewModel->previousStep(); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_viewModel->nextStep(); });
    connect(m_save, &QAbstractButton::clicked, this, &AgentBuilderWizardView::pressSave);

    AgentBuilderViewModel* vm = m_viewModel.get();
    // The callback has to clear the error in the view model, because redraw() shows the alert for
    // as long as saveError() holds a value.
    m_saveFailed = new ErrorAlert(this, QStringLiteral("Save Failed"), [vm] { vm->clearSaveError(); });
    connect(vm, &AgentBuilderViewModel::changed, this, &AgentBuilderWizardView::redraw);
    // Builds the first step and sets the buttons. It must come after the widgets and m_saveFailed
    // exist, since redraw() uses them without null checks.
    redraw();
}

// Members are destroyed before the QWidget base deletes its children, so without an explicit
// delete the current step would outlive m_viewModel, to which it holds a reference.
AgentBuilderWizardView::~AgentBuilderWizardView() {
    // The steps observe the view model: they go first.
    delete m_stepView;
    m_stepView = nullptr;
}

// The alerts are tried in a fixed order. The two QPointers turn null once their closed boxes are
// deleted, so an alert that is gone falls through to the next.
QMessageBox* AgentBuilderWizardView::openAlert() const {
    if (m_godModeAlert) {
        return m_godModeAlert;
    }
    if (m_savedAlert) {
        return m_savedAlert;
    }
    return m_saveFailed->box();
}

void AgentBuilderWizardView::reject() {
    // "Cancel" (and Escape): nothing is saved and nothing is asked.
    QDialog::reject();
}

void AgentBuilderWizardView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first field one fills, not the first button in the chain (Cancel,
    // which the first space typed would press).
    if (!m_shownOnce) {
        // A show event comes each time the dialog is shown, so the flag keeps a later one from
        // moving the user's cursor. If another step is current the cast gives null and the focus
        // stays where it is.
        m_shownOnce = true;
        if (auto* identity = qobject_cast<AgentWizardIdentityStep*>(m_stepView)) {
            identity->nameField()->edit()->setFocus();
        }
    }
}

void AgentBuilderWizardView::showStep(AgentWizardStep step) {
    // redraw() comes here on each change, so without this return typing in a field would rebuild
    // the step and lose focus and scroll position. m_shownStep starts empty, which equals no step,
    // so the first call does build.
    if (m_shownStep == step) {
        return;
    }
    m_shownStep = step;
    // The old view leaves the layout and the screen at once, but its deletion waits for the event
    // loop: this can run in the middle of changed(), which the old view observes too.
    if (m_stepView) {
        m_stepColumn->removeWidget(m_stepView);
        m_stepView->hide();
        m_stepView->deleteLater();
    }
    AgentBuilderViewModel& vm = *m_viewModel;
    // Each step needs a case here. One without would leave m_stepView pointing at the view just
    // handed to deleteLater() and put it back into the layout.
    switch (step) {
    case AgentWizardStep::identity:
        m_stepView = new AgentWizardIdentityStep(vm);
        break;
    case AgentWizardStep::capabilities:
        m_stepView = new AgentWizardCapabilitiesStep(vm, m_controller);
        break;
    case AgentWizardStep::runtimeAndModel:
        m_stepView = new AgentWizardModelStep(vm, m_controller, &m_context);
        break;
    case AgentWizardStep::security:
        m_stepView = new AgentWizardSecurityStep(vm);
        break;
    case AgentWizardStep::review:
        m_stepView = new AgentWizardReviewStep(vm);
        break;
    }
    m_stepColumn->insertWidget(1, m_stepView);
    m_stepView->show();
    // The steps share one scroll area, so a new step would otherwise open at the position the last
    // one was left at.
    m_scroll->verticalScrollBar()->setValue(0);
}

// Safe to run any number of times: it reads the view model through a const reference and writes
// the results to the widgets.
void AgentBuilderWizardView::redraw() {
    const AgentBuilderViewModel& vm = *m_viewModel;
    const AgentWizardStep step = vm.currentStep();
    setWindowTitle(AgentWizardSteps::title(step));
    m_title->setText(AgentWizardSteps::title(step));
    for (WizardStepRow* row : m_rows) {
        row->setCurrent(row->step() == step);
    }
    showStep(step);
    const bool first = step == AgentWizardStep::identity;
    const bool last = step == AgentWizardStep::review;
    m_back->setVisible(!first);
    m_backGap->setVisible(first);
    m_next->setVisible(!last);
    m_next->setEnabled(vm.canProceed());
    m_save->setVisible(last);
    m_save->setEnabled(!vm.isSaving());
    // setBusy() asks for a new layout and a repaint, so it is called when the saving state flips,
    // not on each change.
    if (m_save->isBusy() != vm.isSaving()) {
        m_save->setBusy(vm.isSaving(), QString::fromUtf8("Saving\u2026"));
    }
    if (const auto& error = vm.saveError()) {
        m_saveFailed->show(*error, QString::fromStdString(*error));
    } else {
        m_saveFailed->clear(false);
    }
}

void AgentBuilderWizardView::pressSave() {
    // The button is disabled while saving, but this method is public and can be called without it.
    if (m_viewModel->isSaving()) {
        return;
    }
    if (m_viewModel->securityPolicy() != PallexAgent::SecurityPolicy::godMode) {
        startSave();
        return;
    }
    // One confirmation at a time: a second press while the box is open must not stack another.
    if (m_godModeAlert) {
        return;
    }
    auto* box =
        new ConfirmationDialog(this, QStringLiteral("Confirm God Mode"),
                               QStringLiteral("You are giving this agent autonomous execution rights "
                                              "with no Human-in-the-Loop confirmations. Are you sure?"),
                               QStringLiteral("I Understand"));
    box->setObjectName(QStringLiteral("confirmGodMode"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes however the box is closed, so the save depends on isConfirmed(); a refusal
    // leaves the wizard as it was. The box deletes itself on closing, which resets m_godModeAlert
    // and lets a later press ask again.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->isConfirmed()) {
            startSave();
        }
    });
    m_godModeAlert = box;
    // Returns at once; the answer arrives through finished.
    box->open();
}

void AgentBuilderWizardView::startSave() {
    // The lambda captures nothing on purpose: it is a temporary that dies at the end of this
    // statement, while the coroutine goes on. Parameters are copied into the coroutine's frame and
    // survive the wait, which captures would not.
    startDetached([](QPointer<AgentBuilderWizardView> self, AgentBuilderViewModel* vm,
                     ModelContext* context) -> QCoro::Task<void> {
        const std::shared_ptr<PallexAgent> saved = co_await vm->saveAgent(*context);
        // The dialog may have been destroyed during the wait, and the view model with it, so
        // neither is touched from here on unless the pointer still holds.
        if (!self) {
            co_return;
        }
        if (saved) {
            // Sent before the closing dialog is answered, so listeners get the record whichever
            // button is chosen.
            emit self->saved(saved);
            self->showSavedConfirmation();
        } else if (const auto& error = vm->saveError()) {
            // Only a log line; the user sees the failure through redraw(), which reads the same
            // saveError().
            std::cout << "Agent save failed: " << *error << std::endl;
        }
    }(QPointer<AgentBuilderWizardView>(this), m_viewModel.get(), &m_context));
}

void AgentBuilderWizardView::showSavedConfirmation() {
    if (m_savedAlert) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Agent Saved"),
                                QStringLiteral("Open a workspace to start a session with this agent."),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("agentSaved"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* open = box->addButton(QStringLiteral("Open Workspaces"), QMessageBox::AcceptRole);
    QPushButton* done = box->addButton(QStringLiteral("Done"), QMessageBox::RejectRole);
    // Escape counts as Done, so it closes the wizard as well and does not return to the form.
    box->setEscapeButton(done);
    connect(box, &QMessageBox::finished, this, [this, box, open] {
        if (box->clickedButton() == open) {
            TabNavigation::navigateTab(this, AppTab::workspaces);
        }
        // Both buttons end here. accept() gives the dialog the Accepted result, which sets a
        // finished save apart from Cancel.
        accept();
    });
    m_savedAlert = box;
    box->open();
}
