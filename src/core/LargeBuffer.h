#pragma once

// Buffers of many megabytes that are filled once and dropped (a request body,
// a document read back): every fresh 4 KiB page costs a fault, and for a few
// dozen megabytes the faults cost more than filling them. Advised as huge
// pages, the same memory takes a fault per 2 MiB. Only what is touched
// becomes resident, as before. Any thread.

#include <cstddef>

// Below this a buffer is left as it is.
inline constexpr std::size_t kLargeBufferBytes = std::size_t(4) << 20;

// Advises the whole 2 MiB stretches within [data, data + size) as huge pages,
// for buffers of at least kLargeBufferBytes. Call before the pages are
// written; a hint only: where the system has none to give it changes nothing.
void adviseLargeBuffer(void* data, std::size_t size);
