#include "diagnostics/DiagnosticsLoader.h"

#include "core/DetachedTask.h"
#include "diagnostics/DiagnosticsContent.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QPointer>

DiagnosticsLoader::DiagnosticsLoader(RuntimeController& controller, std::chrono::milliseconds interval,
                                     QObject* parent)
    : QObject(parent), m_controller(controller) {
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &DiagnosticsLoader::refresh);
}

void DiagnosticsLoader::dismissError() {
    if (m_error) {
        m_error.reset();
        emit changed();
    }
}

void DiagnosticsLoader::pageShown() {
    m_timer.start();
    // Left to run; its end is seen through the loader's state.
    startDetached(load(true));
}

void DiagnosticsLoader::pageHidden() {
    m_timer.stop();
    ++m_appearance;
    // The appearance load ends here; its requests' answers are dropped.
    if (m_isLoading && m_runningIsAppearance) {
        m_isLoading = false;
        m_runningIsAppearance = false;
        emit changed();
    }
}

QCoro::Task<void> DiagnosticsLoader::loadData() {
    co_await load(false);
}

void DiagnosticsLoader::refresh() {
    startDetached(load(false));
}

QCoro::Task<void> DiagnosticsLoader::load(bool appearance) {
    if (m_isLoading) {
        co_return;
    }
    m_isLoading = true;
    m_runningIsAppearance = appearance;
    const std::uint64_t generation = m_appearance;
    // Once the page and its loader are gone there is nothing left to apply
    // the answers to.
    const QPointer<DiagnosticsLoader> self(this);
    emit changed();

    // Both requests start here and run side by side, as the loader's own: a
    // page left before the answers ends them.
    std::optional<QCoro::Task<DiagnosticMetrics>> metricsTask;
    std::optional<QCoro::Task<std::vector<AuditLogRecord>>> auditTask;
    {
        const GatewayRequestOwner owned(this);
        metricsTask = m_controller.fetchDiagnosticMetrics();
        auditTask = m_controller.fetchAuditLogs(DiagnosticsContent::auditLimit);
    }

    std::optional<QString> failure;
    std::optional<DiagnosticMetrics> metrics;
    std::vector<AuditLogRecord> audit;
    try {
        metrics = co_await std::move(*metricsTask);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(describeException(e));
        // The audit request is given up: its answer, whenever it comes, is
        // dropped, and the metrics failure is the one reported.
        auditTask.reset();
    }
    if (!failure) {
        try {
            audit = co_await std::move(*auditTask);
        } catch (const std::exception& e) {
            failure = QString::fromStdString(describeException(e));
        }
    }
    // Gone, or the page went away under an appearance load (which ended it
    // already): nothing is applied and no failure is shown.
    if (!self || (appearance && generation != m_appearance)) {
        co_return;
    }
    if (failure) {
        m_error =
            AppError::make("Diagnostics", DiagnosticsContent::loadFailureMessage(*failure).toStdString(),
                           ErrorSeverity::error, false);
    } else {
        m_metrics = std::move(metrics);
        m_auditLogs = std::move(audit);
        m_error.reset();
    }
    m_isLoading = false;
    m_runningIsAppearance = false;
    emit changed();
}
