#pragma once

// How long a test's own connection to a store file waits for a lock, as the
// store's connections do. Even a plain read needs it while the code under
// test works on the file: a connection of this process that closes holds
// the file's pending lock for a moment, and one that opens then without a
// wait fails at once with "database is locked".
//
//   SQLite::Database db(file, SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);

namespace testsupport {

inline constexpr int kStoreBusyMs = 5000;

} // namespace testsupport
