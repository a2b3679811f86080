#pragma once

// Reads a snapshot document straight into its records as the text is
// scanned, without building the JSON tree first: a large store's document
// arrives every ten seconds, and the tree costs more than the records.
//
// It reads the documents nodes write (the keys decodeSnapshot() knows, each
// once, values of the expected types) and gives exactly what decodeSnapshot()
// gives for them. Anything else - malformed text, a missing or unknown key, a
// repeated key, a value of another type, an integer written with a fraction -
// gives none, and the caller decodes the document the strict way, which
// accepts or refuses it and names the problem.

#include "confignode/SnapshotDocuments.h"

#include <optional>
#include <string_view>

std::optional<DatabaseSnapshotDTO> decodeSnapshotStreaming(std::string_view text);
