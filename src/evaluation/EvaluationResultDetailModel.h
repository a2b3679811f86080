#pragma once

// The state of one result's detail screen and its two actions, without
// widgets: the manual score and its submission, and the promotion of the
// result's configuration to its prompt. The screen shows the record that the
// last successful submission returned, else the one it was opened with.
// Both actions run to their end after the screen is gone; their outcome is
// then simply not shown.

#include "gateway/EvaluationDocuments.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>

class RuntimeController;

class EvaluationResultDetailModel : public QObject {
    Q_OBJECT
public:
    EvaluationResultDetailModel(RuntimeController& controller, EvaluationResultDTO result,
                                QObject* parent = nullptr);

    const EvaluationResultDTO& result() const { return m_result; }
    const std::optional<EvaluationResultDTO>& updatedResult() const { return m_updatedResult; }
    const EvaluationResultDTO& displayedResult() const {
        return m_updatedResult ? *m_updatedResult : m_result;
    }
    // Bumped whenever the displayed record changes.
    std::uint64_t recordSerial() const { return m_recordSerial; }

    // --- Manual score.
    double manualScore() const { return m_manualScore; }
    // Only a move of the slider calls this; a stored score the slider cannot
    // show exactly (3.7) is sent as stored until then.
    void setManualScore(double score);
    bool isScoring() const { return m_isScoring; }
    // A score of 0 is never sent.
    bool canSubmitScore() const { return !m_isScoring && m_manualScore != 0.0; }
    // "Submit Score". Returns the running submission (callers may drop it).
    QCoro::Task<void> submitScore();

    // --- Promotion.
    bool canPromote() const;
    bool isPromoting() const { return m_isPromoting; }
    bool promoteSuccess() const { return m_promoteSuccess; }
    bool showPromoteAlert() const { return m_showPromoteAlert; }
    // The toolbar button: opens the confirmation (its disabled state is the guard).
    void requestPromotion();
    // "Cancel" of the confirmation.
    void cancelPromotion();
    // "Promote" of the confirmation: closes it and, when the shown record
    // names a prompt, starts the promotion. Returns the running promotion.
    QCoro::Task<void> confirmPromotion();

    // --- The "Error" alert.
    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::string& errorMessage() const { return m_errorMessage; }
    std::uint64_t errorSerial() const { return m_errorSerial; }
    void dismissError();

signals:
    void changed();

private:
    QCoro::Task<void> promoteConfiguration(std::string promptId);

    RuntimeController& m_controller;
    const EvaluationResultDTO m_result;
    std::optional<EvaluationResultDTO> m_updatedResult;
    std::uint64_t m_recordSerial = 0;
    double m_manualScore = 0;
    bool m_isScoring = false;
    bool m_showPromoteAlert = false;
    bool m_isPromoting = false;
    bool m_promoteSuccess = false;
    bool m_showErrorAlert = false;
    std::string m_errorMessage;
    std::uint64_t m_errorSerial = 0;
};
