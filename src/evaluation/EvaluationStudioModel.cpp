#include "evaluation/EvaluationStudioModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QPointer>

EvaluationStudioModel::EvaluationStudioModel(RuntimeController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {}

void EvaluationStudioModel::selectDataset(const std::optional<std::string>& id) {
    if (m_selectedDatasetId != id) {
        m_selectedDatasetId = id;
        emit changed();
    }
}

std::optional<EvaluationDatasetDTO> EvaluationStudioModel::selectedDataset() const {
    if (m_selectedDatasetId) {
        for (const EvaluationDatasetDTO& d : m_datasets) {
            if (d.id == *m_selectedDatasetId) {
                return d;
            }
        }
    }
    return std::nullopt;
}

void EvaluationStudioModel::setShowCreateDataset(bool shown) {
    if (m_showCreateDataset != shown) {
        m_showCreateDataset = shown;
        emit changed();
    }
}

void EvaluationStudioModel::dismissError() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

void EvaluationStudioModel::fail(const std::string& message) {
    m_errorMessage = message;
    m_showErrorAlert = true;
    ++m_errorSerial;
}

void EvaluationStudioModel::pageShown() {
    startDetached(load(true));
}

void EvaluationStudioModel::pageHidden() {
    ++m_appearance;
}

QCoro::Task<void> EvaluationStudioModel::loadDatasets() {
    co_await load(false);
}

QCoro::Task<void> EvaluationStudioModel::load(bool appearance) {
    const QPointer<EvaluationStudioModel> self(this);
    const std::uint64_t generation = m_appearance;
    ++m_loads;
    emit changed();
    std::optional<std::vector<EvaluationDatasetDTO>> answer;
    std::string failure;
    try {
        // The page's own read: left before the answer, it ends.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.listDatasets();
        }();
        answer = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    --m_loads;
    // The page went away: this load ended with it.
    if (appearance && generation != m_appearance) {
        emit changed();
        co_return;
    }
    if (answer) {
        // As received; a selection that is gone shows the empty detail but stays.
        m_datasets = std::move(*answer);
        m_loadFailure.reset();
    } else {
        m_loadFailure = "Failed to fetch datasets: " + failure;
        fail(*m_loadFailure);
    }
    emit changed();
}

QCoro::Task<void> EvaluationStudioModel::createDataset() {
    const QPointer<EvaluationStudioModel> self(this);
    setShowCreateDataset(false);
    CreateDatasetRequest request;
    request.name = m_newDatasetName; // not trimmed
    std::optional<EvaluationDatasetDTO> created;
    std::string failure;
    try {
        created = co_await m_controller.createDataset(request);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (created) {
        m_selectedDatasetId = created->id;
        m_datasets.insert(m_datasets.begin(), std::move(*created));
        m_showCreateDataset = false;
        m_newDatasetName.clear();
    } else {
        fail("Failed to create dataset: " + failure);
    }
    emit changed();
}
