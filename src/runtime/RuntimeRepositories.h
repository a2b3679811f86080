#pragma once

// The repositories the runtime controller owns and shares with both halves
// of the facade: the halves hold these very instances, never copies.

class DiagnosticsRepository;
class GatewayClient;
class KnowledgeRepository;
class MemoryRepository;
class ProviderRepository;
class SessionRepository;
class TelemetryRepository;
class WorkflowRepository;
class WorkspaceRepository;

struct RuntimeRepositories {
    GatewayClient* gateway = nullptr; // the shared client, for the rows that need no repository
    ProviderRepository* provider = nullptr;
    SessionRepository* session = nullptr;
    WorkspaceRepository* workspace = nullptr;
    KnowledgeRepository* knowledge = nullptr;
    MemoryRepository* memory = nullptr;
    WorkflowRepository* workflow = nullptr;
    DiagnosticsRepository* diagnostics = nullptr;
    TelemetryRepository* telemetry = nullptr;
};
