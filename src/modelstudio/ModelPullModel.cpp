#include "modelstudio/ModelPullModel.h"

#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <qcoro/qcorotimer.h>

ModelPullModel::ModelPullModel(RuntimeController& controller, std::chrono::milliseconds interval,
                               QObject* parent)
    : QObject(parent), m_controller(controller), m_interval(interval) {}

ModelPullModel::~ModelPullModel() {
    *m_alive = false;
}

void ModelPullModel::setModelName(const QString& name) {
    if (m_isPulling || name == m_modelName) {
        return;
    }
    m_modelName = name;
    emit changed();
}

ModelPullModel::Phase ModelPullModel::phase() const {
    if (!m_isPulling) {
        return Phase::editing;
    }
    if (m_errorMessage) {
        return Phase::failed;
    }
    if (m_status && m_status->completed) {
        return Phase::succeeded;
    }
    return m_status ? Phase::downloading : Phase::starting;
}

void ModelPullModel::startPull() {
    if (m_modelName.isEmpty() || m_isPulling) {
        return;
    }
    m_isPulling = true;
    m_errorMessage.reset();
    emit changed();
    startDetached(pull(m_modelName));
}

void ModelPullModel::stop() {
    m_stopped = true;
    if (m_isPolling) {
        m_isPolling = false;
        emit changed();
    }
}

QCoro::Task<void> ModelPullModel::pull(QString name) {
    auto alive = m_alive;
    std::optional<OllamaPullResponseDTO> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_controller.pullOllamaModel(name.toStdString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (failure) {
        m_errorMessage = describeErrorText(failure);
        emit changed();
        co_return;
    }
    m_jobId = reply->jobId;
    emit changed();
    if (!m_stopped) {
        co_await poll(reply->jobId);
    }
}

QCoro::Task<void> ModelPullModel::poll(std::string jobId) {
    auto alive = m_alive;
    m_isPolling = true;
    while (*alive && !m_stopped) {
        std::optional<OllamaPullStatusDTO> answer;
        try {
            // The sheet's own read: gone before the answer, it ends (the
            // job itself goes on at the gateway).
            auto polling = [&] {
                const GatewayRequestOwner owned(this);
                return m_controller.getOllamaPullStatus(jobId);
            }();
            answer = co_await std::move(polling);
        } catch (...) {
            // A failed status request is ignored; the last status stays shown.
        }
        if (!*alive || m_stopped) {
            co_return;
        }
        if (answer) {
            m_status = std::move(answer);
            if (m_status->completed) {
                if (m_status->error) {
                    m_errorMessage = QString::fromStdString(*m_status->error);
                }
                m_isPolling = false;
                emit changed();
                co_return;
            }
            emit changed();
        }
        co_await QCoro::sleepFor(m_interval);
    }
}
