#pragma once

// The scheduled evaluation runs of one dataset, with the "New Schedule" sheet
// that creates one. The whole list is fetched each time the view is shown and
// after each creation; its state lives in an EvaluationSchedulesModel.

#include "evaluation/EvaluationSchedulesModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class EmptyStateView;
class ErrorAlert;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class EvaluationSchedulesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSheetWidth = 400;
    static constexpr int kSheetHeight = 300;

    EvaluationSchedulesView(RuntimeController& controller, std::string datasetId, QWidget* parent = nullptr);

    EvaluationSchedulesModel& model() { return m_model; }
    QPushButton* newScheduleButton() const { return m_newSchedule; }
    // The page now shown: "schedulesLoading", "schedulesFailed", "noSchedules" or "scheduleList".
    QString shownPage() const;
    // One widget per shown row, in order.
    QList<QWidget*> rows() const;
    QDialog* sheet() const { return m_sheet; }
    QLineEdit* modelIdsField() const { return m_modelIds; }
    QLineEdit* intervalField() const { return m_interval; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The alert now open (over the sheet while it is open).
    QMessageBox* alert() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void rebuildRows();
    void openSheet();

    EvaluationSchedulesModel m_model;
    ErrorAlert* m_alert = nullptr;
    ErrorAlert* m_sheetAlert = nullptr;
    QPushButton* m_newSchedule = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    EmptyStateView* m_failed = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    std::vector<ScheduledEvalDTO> m_drawnRows;
    bool m_rowsDrawn = false;

    QPointer<QDialog> m_sheet;
    QLineEdit* m_modelIds = nullptr;
    QLineEdit* m_interval = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
};
