#pragma once

// The screen of one evaluation result, pushed onto the detail column from a
// result card of a run: its status, details, performance figures, output and
// judge feedback, a manual score, and the "Promote Configuration" toolbar
// action with its confirmation. It loads nothing; its state and gateway work
// live in an EvaluationResultDetailModel.

#include "evaluation/EvaluationResultDetailModel.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class AppPageContainer;
class ErrorAlert;
class QLabel;
class QMessageBox;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

class EvaluationResultDetailView : public QWidget {
    Q_OBJECT
public:
    // `controller` must outlive the requests this screen starts (the
    // application's shared controller does).
    EvaluationResultDetailView(RuntimeController& controller, EvaluationResultDTO result,
                               QWidget* parent = nullptr);

    EvaluationResultDetailModel& model() { return m_model; }
    AppPageContainer* container() const { return m_container; }
    QToolButton* promoteButton() const { return m_promote; }
    QSlider* scoreSlider() const { return m_slider; }
    QLabel* scoreValueLabel() const { return m_scoreValue; }
    QPushButton* submitButton() const { return m_submit; }
    // The confirmation of the promotion while it is up.
    QMessageBox* promoteAlert() const { return m_confirmation; }
    QMessageBox* errorAlert() const;
    // The value shown beside a label of the details box or the performance
    // strip ("Provider ID", "TTFT", ...); null when that row is left out.
    QLabel* valueFor(const QString& label) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();
    void rebuildRecord();
    void syncPromoteButton();
    void openConfirmation();

    EvaluationResultDetailModel m_model;
    AppPageContainer* m_container = nullptr;
    QToolButton* m_promote = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_record = nullptr;
    std::uint64_t m_shownRecord = 0;
    QSlider* m_slider = nullptr;
    QLabel* m_scoreValue = nullptr;
    QPushButton* m_submit = nullptr;
    QPointer<QMessageBox> m_confirmation;
    ErrorAlert* m_alert = nullptr;
    bool m_promotedLook = false;
};
