#pragma once

// The gateway client's own small request and reply bodies, each used by one
// or two of its operations. They live in their own namespace so the client
// class can name them as its members (using gatewayclient::SendMessageRequest)
// without these short names clashing across the application.

#include "gateway/WireJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gatewayclient {

struct SendMessageRequest {
    std::string message;
    bool operator==(const SendMessageRequest&) const = default;
};

struct AuthorizeRequest {
    std::string toolCallId;
    std::string action;
    std::string feedback; // written also when empty
    bool operator==(const AuthorizeRequest&) const = default;
};

struct InteractivePromptResponseItem {
    std::optional<std::vector<std::string>> selectedOptionIds; // absent differs from empty
    std::string freeformResponse;
    bool skipped = false;
    bool operator==(const InteractivePromptResponseItem&) const = default;
};

struct AnswerInteractivePromptRequest {
    std::string promptId;
    std::vector<InteractivePromptResponseItem> responses;
    bool cancelled = false;
    bool operator==(const AnswerInteractivePromptRequest&) const = default;
};

struct StatusResponse {
    std::string status;
    bool operator==(const StatusResponse&) const = default;
};

struct AddMemoryRequest {
    std::string scope;
    std::string scopeId;
    std::string content;
    std::optional<TextMap> metadataJson; // sent as a JSON object of texts, not as a text
    bool operator==(const AddMemoryRequest&) const = default;
};

struct CreateRes {
    std::string status;
    std::string id;
    bool operator==(const CreateRes&) const = default;
};

struct ImportReq {
    std::string filePath;
    std::string workspacePath;
    bool operator==(const ImportReq&) const = default;
};

struct RenameRequest {
    std::string name;
    bool operator==(const RenameRequest&) const = default;
};

struct VersionReq {
    std::string content;
    std::optional<std::string> author;
    bool operator==(const VersionReq&) const = default;
};

struct ValidateReq {
    std::string content;
    bool operator==(const ValidateReq&) const = default;
};

struct PreviewReq {
    std::string promptId;
    std::optional<std::int64_t> version;
    TextMap variables; // written also when empty
    bool operator==(const PreviewReq&) const = default;
};

struct PreviewRes {
    std::string expanded;
    bool operator==(const PreviewRes&) const = default;
};

struct PromoteReq {
    std::int64_t version = 0;
    bool operator==(const PromoteReq&) const = default;
};

struct ImportRes {
    std::string status;
    std::string promptId;
    bool operator==(const ImportRes&) const = default;
};

struct ExportResponse {
    std::string markdown;
    bool operator==(const ExportResponse&) const = default;
};

} // namespace gatewayclient

WIRE_DECLARE_CODEC(gatewayclient::SendMessageRequest);
WIRE_DECLARE_CODEC(gatewayclient::AuthorizeRequest);
WIRE_DECLARE_CODEC(gatewayclient::InteractivePromptResponseItem);
WIRE_DECLARE_CODEC(gatewayclient::AnswerInteractivePromptRequest);
WIRE_DECLARE_CODEC(gatewayclient::StatusResponse);
WIRE_DECLARE_CODEC(gatewayclient::AddMemoryRequest);
WIRE_DECLARE_CODEC(gatewayclient::CreateRes);
WIRE_DECLARE_CODEC(gatewayclient::ImportReq);
WIRE_DECLARE_CODEC(gatewayclient::RenameRequest);
WIRE_DECLARE_CODEC(gatewayclient::VersionReq);
WIRE_DECLARE_CODEC(gatewayclient::ValidateReq);
WIRE_DECLARE_CODEC(gatewayclient::PreviewReq);
WIRE_DECLARE_CODEC(gatewayclient::PreviewRes);
WIRE_DECLARE_CODEC(gatewayclient::PromoteReq);
WIRE_DECLARE_CODEC(gatewayclient::ImportRes);
WIRE_DECLARE_CODEC(gatewayclient::ExportResponse);
