/*
 * Declares value structs for the gateway's diagnostics, with their codecs at the end. Numbers
 * start at 0 and optional members start absent, so a default object is fully defined before it is
 * filled. The defaulted == compares all members, which lets a caller tell whether a newly read
 * document differs from the last.
 */
#pragma once

// The gateway's running counters, its audit log and its host telemetry.

#include "gateway/WireJson.h"

#include <cstdint>
#include <optional>
#include <string>

struct DiagnosticMetrics {
    std::int64_t gatewaySessionsTotal = 0;
    std::int64_t gatewayToolCallsTotal = 0;
    std::int64_t gatewaySecurityDenialsTotal = 0;
    std::int64_t gatewayWorkflowRunsTotal = 0;
    std::int64_t gatewayRuntimeErrorsTotal = 0;
    // Averages are doubles, and a 0 may be the default as well as a measured value; the type does
    // not tell them apart.
    double gatewayVectorSearchSecondsAvg = 0;
    double gatewayModelTokensPerSecondAvg = 0;
    double gatewayToolDurationSecondsAvg = 0;
    bool operator==(const DiagnosticMetrics&) const = default;
};

struct AuditLogRecord {
    std::string id;
    std::string traceId;
    std::string category;
    std::string action;
    std::optional<std::string> sessionId;
    std::optional<std::string> agentId;
    std::optional<std::string> workflowRunId;
    std::optional<std::string> detailsSummary;
    std::optional<std::string> payloadPreview;
    std::string createdAt; // exactly as received
    bool operator==(const AuditLogRecord&) const = default;
};

struct TelemetryDTO {
    std::string status;
    double cpuUsagePercent = 0;
    double processCpuUsagePercent = 0;
    std::int64_t ramTotalBytes = 0;
    std::int64_t ramUsedBytes = 0;
    double ramUsagePercent = 0;
    std::int64_t processRamUsedBytes = 0;
    // Absent is different from 0 bytes for this figure and the next, whereas the gateway's own
    // process figure above is a plain number.
    std::optional<std::int64_t> ollamaRamUsedBytes;
    std::optional<std::int64_t> litellmRamUsedBytes;
    // A double here, while SystemTelemetry keeps its uptime as a whole number.
    double uptimeSeconds = 0;
    std::int64_t processId = 0;
    bool operator==(const TelemetryDTO&) const = default;
};

WIRE_DECLARE_CODEC(DiagnosticMetrics);
WIRE_DECLARE_CODEC(AuditLogRecord);
WIRE_DECLARE_CODEC(TelemetryDTO);
