/*
 * Maps the diagnostic counters, the audit records and the host telemetry to their JSON keys. Each
 * Schema is a constexpr tuple of key and member pointer, and the macro lines at the end name each
 * struct once to give it its codec. Nothing is computed or checked here.
 */
#include "gateway/DiagnosticsDocuments.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<DiagnosticMetrics> {
    using T = DiagnosticMetrics;
    // The keys ending in _total belong to integer counts and those ending in _avg to doubles, so a
    // new entry should have a member of the matching kind.
    static constexpr auto fields =
        std::make_tuple(field("gateway_sessions_total", &T::gatewaySessionsTotal),
                        field("gateway_tool_calls_total", &T::gatewayToolCallsTotal),
                        field("gateway_security_denials_total", &T::gatewaySecurityDenialsTotal),
                        field("gateway_workflow_runs_total", &T::gatewayWorkflowRunsTotal),
                        field("gateway_runtime_errors_total", &T::gatewayRuntimeErrorsTotal),
                        field("gateway_vector_search_seconds_avg", &T::gatewayVectorSearchSecondsAvg),
                        field("gateway_model_tokens_per_second_avg", &T::gatewayModelTokensPerSecondAvg),
                        field("gateway_tool_duration_seconds_avg", &T::gatewayToolDurationSecondsAvg));
};

template <> struct wire::Schema<AuditLogRecord> {
    using T = AuditLogRecord;
    // The session, agent and workflow run keys map to optional members, as do the summary and the
    // preview; the remaining keys map to plain strings.
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("trace_id", &T::traceId), field("category", &T::category),
        field("action", &T::action), field("session_id", &T::sessionId), field("agent_id", &T::agentId),
        field("workflow_run_id", &T::workflowRunId), field("details_summary", &T::detailsSummary),
        field("payload_preview", &T::payloadPreview), field("created_at", &T::createdAt));
};

template <> struct wire::Schema<TelemetryDTO> {
    using T = TelemetryDTO;
    // The two keys that begin with process_ and hold usage figures sit beside machine-wide ones,
    // so take care to pair each with its own member: swapping two of the same type would still
    // compile.
    static constexpr auto fields = std::make_tuple(
        field("status", &T::status), field("cpu_usage_percent", &T::cpuUsagePercent),
        field("process_cpu_usage_percent", &T::processCpuUsagePercent),
        field("ram_total_bytes", &T::ramTotalBytes), field("ram_used_bytes", &T::ramUsedBytes),
        field("ram_usage_percent", &T::ramUsagePercent),
        field("process_ram_used_bytes", &T::processRamUsedBytes),
        field("ollama_ram_used_bytes", &T::ollamaRamUsedBytes),
        field("litellm_ram_used_bytes", &T::litellmRamUsedBytes), field("uptime_seconds", &T::uptimeSeconds),
        field("process_id", &T::processId));
};

WIRE_SCHEMA_CODEC(DiagnosticMetrics)
WIRE_SCHEMA_CODEC(AuditLogRecord)
WIRE_SCHEMA_CODEC(TelemetryDTO)
