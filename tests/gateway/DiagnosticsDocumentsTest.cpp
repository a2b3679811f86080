// Conformance of diagnostics metrics, audit log records and host telemetry.

#include "WireCases.h"

#include "gateway/DiagnosticsDocuments.h"

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;
using wiretest::reencodeList;

namespace {

#define METRICS                                                                                              \
    R"({"gateway_sessions_total":120,"gateway_tool_calls_total":3400,"gateway_security_denials_total":7,)"   \
    R"("gateway_workflow_runs_total":15,"gateway_runtime_errors_total":2,)"                                  \
    R"("gateway_vector_search_seconds_avg":0.042,"gateway_model_tokens_per_second_avg":38.5,)"               \
    R"("gateway_tool_duration_seconds_avg":1.25})"

#define TELEMETRY_HEAD                                                                                          \
    R"({"status":"ok","cpu_usage_percent":23.5,"process_cpu_usage_percent":4.1,"ram_total_bytes":34359738368,)" \
    R"("ram_used_bytes":17179869184,"ram_usage_percent":50.0,"process_ram_used_bytes":268435456,)"              \
    R"("uptime_seconds":3600.5)"

const Case kDiagnosticsCases[] = {
    {"MetricsRoundTrip", reencode<DiagnosticMetrics>, METRICS},
    {"MetricsWithExtraKeyIgnoreIt", reencode<DiagnosticMetrics>,
     R"({"gateway_sessions_total":120,"gateway_tool_calls_total":3400,"gateway_security_denials_total":7,
         "gateway_workflow_runs_total":15,"gateway_runtime_errors_total":2,"gateway_vector_search_seconds_avg":0.042,
         "gateway_model_tokens_per_second_avg":38.5,"gateway_tool_duration_seconds_avg":1.25,"gateway_new_total":1})",
     Expect::writes, METRICS},
    {"MetricsWithoutToolDurationFail", reencode<DiagnosticMetrics>,
     R"({"gateway_sessions_total":1,"gateway_tool_calls_total":1,"gateway_security_denials_total":1,
         "gateway_workflow_runs_total":1,"gateway_runtime_errors_total":1,"gateway_vector_search_seconds_avg":1,
         "gateway_model_tokens_per_second_avg":1})",
     Expect::fails, nullptr, "$.gateway_tool_duration_seconds_avg"},
    {"TelemetryWithoutOptionalsWritesNineKeys", reencode<TelemetryDTO>,
     TELEMETRY_HEAD R"(,"process_id":4242})"},
    {"TelemetryWithOptionalsRoundTrips", reencode<TelemetryDTO>,
     TELEMETRY_HEAD
     R"(,"process_id":4242,"ollama_ram_used_bytes":4294967296,"litellm_ram_used_bytes":157286400})"},
    {"TelemetryNullLitellmLeftOut", reencode<TelemetryDTO>,
     TELEMETRY_HEAD R"(,"process_id":4242,"litellm_ram_used_bytes":null})", Expect::writes,
     TELEMETRY_HEAD R"(,"process_id":4242})"},
    {"TelemetryWithoutProcessIdFails", reencode<TelemetryDTO>, TELEMETRY_HEAD "}", Expect::fails, nullptr,
     "$.process_id"},
    {"TelemetryFractionalRamFails", reencode<TelemetryDTO>,
     R"({"status":"ok","cpu_usage_percent":1,"process_cpu_usage_percent":1,"ram_total_bytes":1.5,
         "ram_used_bytes":1,"ram_usage_percent":1,"process_ram_used_bytes":1,"uptime_seconds":1,"process_id":1})",
     Expect::fails, nullptr, "$.ram_total_bytes"},
    {"AuditRecordRoundTrips", reencode<AuditLogRecord>,
     R"({"id":"au-1","trace_id":"tr-9","category":"security","action":"tool_denied","session_id":"s-1",
         "agent_id":"agent-1","workflow_run_id":"run-1","details_summary":"rm -rf blocked",
         "payload_preview":"{\"cmd\":\"rm -rf /\"}","created_at":"13/12/2026 08:00"})"},
    {"AuditNullSessionLeftOut", reencode<AuditLogRecord>,
     R"({"id":"au-1","trace_id":"tr","category":"c","action":"a","session_id":null,"created_at":"whenever"})",
     Expect::writes, R"({"id":"au-1","trace_id":"tr","category":"c","action":"a","created_at":"whenever"})"},
    {"AuditListWithoutTraceIdFails", reencodeList<AuditLogRecord>,
     R"([{"id":"1","trace_id":"t","category":"c","action":"a","created_at":"x"},
         {"id":"2","category":"c","action":"a","created_at":"x"}])",
     Expect::fails, nullptr, "$[1].trace_id"},
};
WIRE_CONFORMANCE_SUITE(DiagnosticsConformance, kDiagnosticsCases);

} // namespace

TEST(TelemetryDTO, WholeNumberPercentReadsAsDouble) {
    auto json = Json::parse(TELEMETRY_HEAD R"(,"process_id":1})");
    json["cpu_usage_percent"] = 12;
    const auto t = wire::fromJson<TelemetryDTO>(json);
    EXPECT_DOUBLE_EQ(t.cpuUsagePercent, 12.0);
    EXPECT_EQ(wire::toJson(t).size(), 9u);
}
