#pragma once

// The view of one evaluation run, pushed from the runs tab: the run's
// header with the result filter, then one section per test case with its
// variables and a row of result cards. Only the sections on screen are
// built as widgets; the list is a model/view list over the run model's
// sections. The state and rules live in an EvaluationRunModel.

#include "widgets/ErrorAlert.h"
#include "evaluation/EvaluationRunModel.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <set>

class QComboBox;
class QLabel;
class EmptyStateView;
class QStackedWidget;
class QToolButton;
class RuntimeController;

// One result as a card: model, status letter, output or failure, score and figures.
class ResultCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static int cardHeight();

    ResultCard(const EvaluationResultDTO& result, QWidget* parent = nullptr);
    const EvaluationResultDTO& result() const { return m_result; }
    QSize sizeHint() const override { return {kWidth, cardHeight()}; }

signals:
    // An arrow key on the card in focus: the list moves the focus on.
    void arrowPressed(Qt::Key key);
    // The card took the focus: the list brings it into view.
    void focused();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return or Enter opens the card's result, as a click does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    EvaluationResultDTO m_result;
};

// The sections as rows of a Qt item model.
class RunSectionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RunSectionListModel(const EvaluationRunModel& run, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_run(run) {}
    void reset();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const EvaluationRunModel& m_run;
};

// The list of sections; builds a section's widgets only while it is on screen.
class RunSectionListView : public QListView {
    Q_OBJECT
public:
    RunSectionListView(const EvaluationRunModel& run, QWidget* parent = nullptr);
    // How many sections have widgets now.
    int builtSections() const { return static_cast<int>(m_built.size()); }
    void syncBuilt();
    // Scrolls section `row` into view and gives the focus to its card at
    // `column`, or its last one when it has fewer; the card, or null.
    ResultCard* focusCard(int row, int column);
    // Scrolls the list so that section `row`'s row of cards is in view.
    void revealStrip(int row);
    // The card at `column` of section `row` has the focus and `key` was
    // pressed: Left and Right walk the section's cards, Up and Down go to the
    // section above or below; nothing past either end.
    void stepFrom(int row, int column, Qt::Key key);
    void reset() override;

signals:
    void resultActivated(const EvaluationResultDTO& result);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const EvaluationRunModel& m_run;
    std::set<int> m_built;
};

class EvaluationRunView : public QWidget {
    Q_OBJECT
public:
    EvaluationRunView(RuntimeController& controller, EvaluationRunDTO run, QWidget* parent = nullptr);

    EvaluationRunModel& model() { return m_model; }
    RuntimeController& controller() const { return m_controller; }
    QToolButton* refreshButton() const { return m_refresh; }
    QComboBox* filterPicker() const { return m_filter; }
    QLabel* statusPill() const { return m_pill; }
    QLabel* idLabel() const { return m_idLabel; }
    QLabel* modelsLabel() const { return m_modelsLabel; }
    QLabel* runErrorLabel() const { return m_runError; }
    QLabel* loadingLabel() const { return m_loadingLabel; }
    QLabel* emptyLabel() const { return m_empty; }
    // Shown instead of the list while a failed load left nothing to show.
    EmptyStateView* failedState() const { return m_failed; }
    RunSectionListView* sectionList() const { return m_list; }
    QMessageBox* alert() const { return m_alert->box(); }

    // A result card was chosen (click, or Space/Return on a focused card).
    // The one place that opens a result: it announces resultActivated, which
    // shows the result's detail.
    void openResult(const EvaluationResultDTO& result);

signals:
    void resultActivated(const EvaluationResultDTO& result);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void redraw();
    void syncSections();

    RuntimeController& m_controller;
    EvaluationRunModel m_model;
    RunSectionListModel m_sections;
    QToolButton* m_refresh = nullptr;
    QLabel* m_idLabel = nullptr;
    QLabel* m_pill = nullptr;
    QLabel* m_modelsLabel = nullptr;
    QComboBox* m_filter = nullptr;
    QLabel* m_runError = nullptr;
    QStackedWidget* m_content = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_empty = nullptr;
    EmptyStateView* m_failed = nullptr;
    RunSectionListView* m_list = nullptr;
    ErrorAlert* m_alert = nullptr;
};
