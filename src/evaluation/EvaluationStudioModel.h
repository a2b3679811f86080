#pragma once

// The evaluation studio page's state and its gateway work, without widgets:
// the datasets of the last load, the selection, the New Dataset sheet's name
// and the failure shown in the alert.

#include "gateway/EvaluationDocuments.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RuntimeController;

class EvaluationStudioModel : public QObject {
    Q_OBJECT
public:
    explicit EvaluationStudioModel(RuntimeController& controller, QObject* parent = nullptr);

    const std::vector<EvaluationDatasetDTO>& datasets() const { return m_datasets; }
    const std::optional<std::string>& selectedDatasetId() const { return m_selectedDatasetId; }
    void selectDataset(const std::optional<std::string>& id);
    // The first dataset, in list order, whose id is the selected one.
    std::optional<EvaluationDatasetDTO> selectedDataset() const;

    bool showCreateDataset() const { return m_showCreateDataset; }
    void setShowCreateDataset(bool shown);
    const std::string& newDatasetName() const { return m_newDatasetName; }
    void setNewDatasetName(const std::string& name) { m_newDatasetName = name; }
    // A name of blanks is a name.
    bool canCreate() const { return !m_newDatasetName.empty(); }

    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::string& errorMessage() const { return m_errorMessage; }
    // Counts the failures, so the page shows each one once.
    std::uint64_t errorSerial() const { return m_errorSerial; }
    void dismissError();

    // The page came into view / went away: a going away ends the load it started.
    void pageShown();
    void pageHidden();

    QCoro::Task<void> loadDatasets();
    // A load is under way (the sidebar shows it while it has no rows).
    bool isLoading() const { return m_loads > 0; }
    // The last load's failure, until a load succeeds (the sidebar shows it,
    // with "Retry", while it has no rows).
    const std::optional<std::string>& loadFailure() const { return m_loadFailure; }
    // Closes the sheet at once; every press sends its own request.
    QCoro::Task<void> createDataset();

signals:
    void changed();

private:
    QCoro::Task<void> load(bool appearance);
    void fail(const std::string& message);

    RuntimeController& m_controller;
    std::vector<EvaluationDatasetDTO> m_datasets;
    std::optional<std::string> m_selectedDatasetId;
    bool m_showCreateDataset = false;
    std::string m_newDatasetName;
    bool m_showErrorAlert = false;
    std::string m_errorMessage;
    std::uint64_t m_errorSerial = 0;
    std::uint64_t m_appearance = 0;
    int m_loads = 0;
    std::optional<std::string> m_loadFailure;
};
