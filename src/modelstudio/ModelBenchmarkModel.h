#pragma once

// The benchmark sheet's state, without widgets: one run of the fixed prompt
// against one model through the runtime controller, repeatable. An answer
// whose "ok" is false counts as a failure, with its "error" text.

#include "gateway/ProviderDocuments.h"
#include "providers/ProviderModels.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class RuntimeController;

class ModelBenchmarkModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { ready, running, measured, failed };
    static const char* const kPrompt;

    ModelBenchmarkModel(RuntimeController& controller, ModelDTO model, QObject* parent = nullptr);
    ~ModelBenchmarkModel() override;

    const ModelDTO& model() const { return m_model; }
    bool isRunning() const { return m_isRunning; }
    const std::optional<BenchmarkResponseDTO>& result() const { return m_result; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    Phase phase() const;
    // "Close" once anything happened, else "Cancel".
    QString dismissTitle() const;
    // "Run Again" after a result or a failure, else "Run Benchmark"; none while running.
    std::optional<QString> runTitle() const;
    BenchmarkRequestDTO request() const;

    void startBenchmark();

signals:
    void changed();

private:
    QCoro::Task<void> run();

    RuntimeController& m_controller;
    ModelDTO m_model;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_isRunning = false;
    std::optional<BenchmarkResponseDTO> m_result;
    std::optional<QString> m_errorMessage;
};
