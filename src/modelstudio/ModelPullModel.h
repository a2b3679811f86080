#pragma once

// The pull sheet's state and its two tasks, without widgets: one request
// starts the pull job on the gateway, then the job's status is asked for
// every `interval` until it reports completion. The polling belongs to the
// sheet: stop() (the sheet's "Close", Esc or the window's close) and the
// model's end stop it, while the job itself goes on at the gateway.

#include "gateway/ProviderDocuments.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class RuntimeController;

class ModelPullModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { editing, starting, downloading, succeeded, failed };

    explicit ModelPullModel(RuntimeController& controller,
                            std::chrono::milliseconds interval = std::chrono::seconds(1),
                            QObject* parent = nullptr);
    ~ModelPullModel() override;

    const QString& modelName() const { return m_modelName; }
    void setModelName(const QString& name);
    bool canPull() const { return !m_modelName.isEmpty(); }
    const std::optional<std::string>& jobId() const { return m_jobId; }
    const std::optional<OllamaPullStatusDTO>& status() const { return m_status; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool isPulling() const { return m_isPulling; }
    bool isPolling() const { return m_isPolling; }
    // Failed is checked before Succeeded: a completed job with an error failed.
    Phase phase() const;

    // Does nothing for an empty name; the name is sent as typed.
    void startPull();
    // Ends the polling for good; a request in flight is let finish unread.
    void stop();

signals:
    void changed();

private:
    QCoro::Task<void> pull(QString name);
    QCoro::Task<void> poll(std::string jobId);

    RuntimeController& m_controller;
    std::chrono::milliseconds m_interval;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_modelName;
    std::optional<std::string> m_jobId;
    std::optional<OllamaPullStatusDTO> m_status;
    std::optional<QString> m_errorMessage;
    bool m_isPulling = false;
    bool m_isPolling = false;
    bool m_stopped = false;
};
