#pragma once

// The scheduled runs of one dataset without widgets: the whole list the
// gateway returns and the part of it that belongs to this dataset, the create
// sheet's fields and their parsing rules, the creation, and the failure shown
// in the "Error" alert.

#include "gateway/EvaluationDocuments.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class RuntimeController;

class EvaluationSchedulesModel : public QObject {
    Q_OBJECT
public:
    EvaluationSchedulesModel(RuntimeController& controller, std::string datasetId, QObject* parent = nullptr);

    const std::string& datasetId() const { return m_datasetId; }
    // Every schedule received, of all datasets, in the order received.
    const std::vector<ScheduledEvalDTO>& schedules() const { return m_schedules; }
    // Those whose dataset id is exactly this one, in the same order.
    std::vector<ScheduledEvalDTO> datasetSchedules() const;
    bool isLoading() const { return m_isLoading; }
    // The last load's failure while no load has ever answered: the list is
    // unknown, not empty.
    const std::optional<std::string>& loadFailure() const { return m_loadFailure; }

    // --- The create sheet. Its fields keep their values between openings.
    bool showCreateSchedule() const { return m_showCreateSchedule; }
    void setShowCreateSchedule(bool shown);
    const std::set<std::string>& selectedModelIds() const { return m_selectedModelIds; }
    // An edit of the model-id field: the text is parsed into a new set.
    void setModelIdsText(const std::string& text);
    // The field's text read back from the set: the ids joined with ", ".
    std::string modelIdsText() const;
    const std::string& intervalString() const { return m_intervalString; }
    void setIntervalString(const std::string& text);
    bool isCreating() const { return m_isCreating; }
    // "Create Schedule": ids entered, an integer interval, no creation running.
    bool canCreate() const;

    // --- The alert.
    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::string& errorMessage() const { return m_errorMessage; }
    std::uint64_t errorSerial() const { return m_errorSerial; }
    void dismissError();

    QCoro::Task<void> loadSchedules();
    // A press while a creation runs sends nothing.
    QCoro::Task<void> createSchedule();
    // The body that "Create Schedule" sends now.
    CreateScheduledEvalRequest createRequest() const;

    // Split at commas, empty pieces dropped, each piece trimmed of Unicode
    // space separators and tabs (not line breaks); a blank piece is the empty id.
    static std::set<std::string> parseModelIds(const std::string& text);
    // `[+-]?[0-9]+` within int64, nothing else around it.
    static std::optional<std::int64_t> parseInterval(const std::string& text);

    // Row texts.
    static QString modelsText(const ScheduledEvalDTO& schedule);
    static QString intervalText(const ScheduledEvalDTO& schedule);
    // Absent without a next run; the time as received otherwise.
    static std::optional<QString> nextRunText(const ScheduledEvalDTO& schedule);
    static QString activityText(const ScheduledEvalDTO& schedule);

signals:
    void changed();

private:
    void fail(std::string message);

    RuntimeController& m_controller;
    const std::string m_datasetId;
    std::vector<ScheduledEvalDTO> m_schedules;
    bool m_isLoading = false;
    bool m_loaded = false;
    std::optional<std::string> m_loadFailure;
    bool m_showCreateSchedule = false;
    std::set<std::string> m_selectedModelIds;
    std::string m_intervalString = "60";
    bool m_isCreating = false;
    bool m_showErrorAlert = false;
    std::string m_errorMessage;
    std::uint64_t m_errorSerial = 0;
};
