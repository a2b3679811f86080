/*
 * Maps the gateway client's small request and reply bodies to their JSON keys. Each struct has a
 * Schema, a constexpr tuple of key and member pointer, and one line in the WIRE_SCHEMA_CODEC list
 * at the end. The structs live in gatewayclient while Schema belongs to wire, so the using
 * directive below is what lets both the specialisations and the list use the short names.
 */
#include "gateway/ClientDocuments.h"

#include "gateway/WireSchema.h"

using namespace gatewayclient;

template <> struct wire::Schema<SendMessageRequest> {
    static constexpr auto fields = std::make_tuple(field("message", &SendMessageRequest::message));
};

template <> struct wire::Schema<AuthorizeRequest> {
    using T = AuthorizeRequest;
    // All three keys are listed without condition, and feedback is a plain string, so an empty one
    // is still a value and not an absence.
    static constexpr auto fields = std::make_tuple(
        field("tool_call_id", &T::toolCallId), field("action", &T::action), field("feedback", &T::feedback));
};

template <> struct wire::Schema<InteractivePromptResponseItem> {
    using T = InteractivePromptResponseItem;
    // Only selected_option_ids is optional here; skipped is a flag of its own and is not derived
    // from a missing selection or an empty freeform text.
    static constexpr auto fields =
        std::make_tuple(field("selected_option_ids", &T::selectedOptionIds),
                        field("freeform_response", &T::freeformResponse), field("skipped", &T::skipped));
};

template <> struct wire::Schema<AnswerInteractivePromptRequest> {
    using T = AnswerInteractivePromptRequest;
    // Each element of responses is an InteractivePromptResponseItem and takes its layout from the
    // schema above. The cancelled flag stands beside the list, so it does not depend on the list
    // being empty.
    static constexpr auto fields =
        std::make_tuple(field("prompt_id", &T::promptId), field("responses", &T::responses),
                        field("cancelled", &T::cancelled));
};

template <> struct wire::Schema<StatusResponse> {
    static constexpr auto fields = std::make_tuple(field("status", &StatusResponse::status));
};

template <> struct wire::Schema<AddMemoryRequest> {
    using T = AddMemoryRequest;
    static constexpr auto fields =
        std::make_tuple(field("scope", &T::scope), field("scope_id", &T::scopeId),
                        field("content", &T::content), field("metadata_json", &T::metadataJson));
};

template <> struct wire::Schema<CreateRes> {
    // The new id arrives under "id" here, while ImportRes below uses "prompt_id", so the two
    // replies cannot stand in for each other although both hold a status and an id.
    static constexpr auto fields =
        std::make_tuple(field("status", &CreateRes::status), field("id", &CreateRes::id));
};

template <> struct wire::Schema<ImportReq> {
    static constexpr auto fields = std::make_tuple(field("file_path", &ImportReq::filePath),
                                                   field("workspace_path", &ImportReq::workspacePath));
};

template <> struct wire::Schema<RenameRequest> {
    static constexpr auto fields = std::make_tuple(field("name", &RenameRequest::name));
};

template <> struct wire::Schema<VersionReq> {
    // The author is optional, unlike the content. ValidateReq below sends its text under the same
    // "content" key but has no author.
    static constexpr auto fields =
        std::make_tuple(field("content", &VersionReq::content), field("author", &VersionReq::author));
};

template <> struct wire::Schema<ValidateReq> {
    static constexpr auto fields = std::make_tuple(field("content", &ValidateReq::content));
};

template <> struct wire::Schema<PreviewReq> {
    // The version is optional here, so a preview can be asked for without naming one; PromoteReq
    // below holds a plain integer that is 0 until set.
    static constexpr auto fields =
        std::make_tuple(field("prompt_id", &PreviewReq::promptId), field("version", &PreviewReq::version),
                        field("variables", &PreviewReq::variables));
};

template <> struct wire::Schema<PreviewRes> {
    static constexpr auto fields = std::make_tuple(field("expanded", &PreviewRes::expanded));
};

template <> struct wire::Schema<PromoteReq> {
    static constexpr auto fields = std::make_tuple(field("version", &PromoteReq::version));
};

template <> struct wire::Schema<ImportRes> {
    static constexpr auto fields =
        std::make_tuple(field("status", &ImportRes::status), field("prompt_id", &ImportRes::promptId));
};

template <> struct wire::Schema<ExportResponse> {
    static constexpr auto fields = std::make_tuple(field("markdown", &ExportResponse::markdown));
};

// One line for each Schema above. The header declares the same types by their qualified names, so
// a new body has to be added in both places.
WIRE_SCHEMA_CODEC(SendMessageRequest)
WIRE_SCHEMA_CODEC(AuthorizeRequest)
WIRE_SCHEMA_CODEC(InteractivePromptResponseItem)
WIRE_SCHEMA_CODEC(AnswerInteractivePromptRequest)
WIRE_SCHEMA_CODEC(StatusResponse)
WIRE_SCHEMA_CODEC(AddMemoryRequest)
WIRE_SCHEMA_CODEC(CreateRes)
WIRE_SCHEMA_CODEC(ImportReq)
WIRE_SCHEMA_CODEC(RenameRequest)
WIRE_SCHEMA_CODEC(VersionReq)
WIRE_SCHEMA_CODEC(ValidateReq)
WIRE_SCHEMA_CODEC(PreviewReq)
WIRE_SCHEMA_CODEC(PreviewRes)
WIRE_SCHEMA_CODEC(PromoteReq)
WIRE_SCHEMA_CODEC(ImportRes)
WIRE_SCHEMA_CODEC(ExportResponse)
