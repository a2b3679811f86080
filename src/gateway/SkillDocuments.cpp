#include "gateway/SkillDocuments.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<SkillDefinition> {
    using T = SkillDefinition;
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("description", &T::description),
                        field("path", &T::path), field("status", &T::status), field("category", &T::category),
                        field("runtime_kind", &T::runtimeKind), field("slash_command", &T::slashCommand),
                        field("is_enabled", &T::isEnabled));
};

template <> struct wire::Schema<SkillToggleRequest> {
    static constexpr auto fields = std::make_tuple(field("is_enabled", &SkillToggleRequest::isEnabled));
};

template <> struct wire::Schema<SkillCreateRequest> {
    using T = SkillCreateRequest;
    static constexpr auto fields =
        std::make_tuple(field("workspace_path", &T::workspacePath), field("runtime_kind", &T::runtimeKind),
                        field("name", &T::name), field("description", &T::description),
                        field("body", &T::body), field("slash_command", &T::slashCommand));
};

template <> struct wire::Schema<SkillUpdateRequest> {
    using T = SkillUpdateRequest;
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("description", &T::description), field("body", &T::body),
        field("slash_command", &T::slashCommand), field("is_enabled", &T::isEnabled));
};

template <> struct wire::Schema<SkillImportRequest> {
    using T = SkillImportRequest;
    static constexpr auto fields =
        std::make_tuple(field("workspace_path", &T::workspacePath), field("runtime_kind", &T::runtimeKind),
                        field("source_path", &T::sourcePath), field("name", &T::name));
};

template <> struct wire::Schema<SkillExportResponse> {
    using T = SkillExportResponse;
    static constexpr auto fields = std::make_tuple(field("skill", &T::skill), field("content", &T::content));
};

template <> struct wire::Schema<SlashCommand> {
    using T = SlashCommand;
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("description", &T::description),
                        field("generated", &T::generated), field("slash_command", &T::slashCommand),
                        field("runtime_kind", &T::runtimeKind));
};

WIRE_SCHEMA_CODEC(SkillDefinition)
WIRE_SCHEMA_CODEC(SkillToggleRequest)
WIRE_SCHEMA_CODEC(SkillCreateRequest)
WIRE_SCHEMA_CODEC(SkillUpdateRequest)
WIRE_SCHEMA_CODEC(SkillImportRequest)
WIRE_SCHEMA_CODEC(SkillExportResponse)
WIRE_SCHEMA_CODEC(SlashCommand)
