#pragma once

// What the two inspectors show, as plain rows: the detail rows in their
// order and the metadata lines, each key with its value's text. The panels
// only lay these out.

#include "gateway/KnowledgeDocuments.h"

#include <QString>

#include <optional>
#include <vector>

struct DetailRow {
    QString label;
    QString value;
    bool operator==(const DetailRow&) const = default;
};

struct InspectorContent {
    std::vector<DetailRow> rows;
    // For the memory inspector: the content block that follows the rows
    // "ID", "Scope" and "Scope ID"; always present there, even when empty.
    std::optional<QString> content;
    std::vector<DetailRow> timestamps;
    // Empty means no metadata block at all.
    std::vector<DetailRow> metadata;
};

namespace InspectorContents {

// A metadata value as one line of text: a JSON text verbatim, anything else
// as compact JSON.
QString valueText(const Json& value);

InspectorContent forDocument(const KnowledgeDocument& document);
InspectorContent forRecord(const MemoryRecord& record);

} // namespace InspectorContents
