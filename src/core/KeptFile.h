#pragma once

// Files the application keeps beside its store. Any process of this user can
// put a link, a device or a FIFO at such a path, so they are opened only as
// regular files of this user and never through a link, never wait on the
// open, read no more than was written, and are replaced as themselves: a
// link at the path is replaced, never followed. Any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// An open descriptor (read only, non-blocking, closed on exec) of the file
// when it is a regular file of this user, reached without a link, of exactly
// `size` bytes; the caller closes it. Otherwise -1, and `why` as below.
int openKeptFile(const QString& path, qint64 size, QString* why = nullptr);

// The file's bytes when it is a regular file of this user, reached without a
// link, of exactly `size` bytes. Otherwise none, and `why` (when given) says
// what was found instead; it stays empty when there is no file at all.
std::optional<QByteArray> readKeptFile(const QString& path, qint64 size, QString* why = nullptr);

// Writes `bytes` to a new file beside `path` (readable by its owner only),
// syncs it and renames it over `path`. False, and nothing left behind, on any
// failure.
bool writeKeptFile(const QString& path, QByteArrayView bytes);

// Removes whatever is at `path` (a link, not its target; a folder only when
// empty); false when nothing was removed.
bool removeKeptFile(const QString& path);

// Whether anything (a link included) is at `path`.
bool somethingAt(const QString& path);

// Removes the temporaries of writeKeptFile beside `path` that a crash between
// their write and their rename left behind (those of this process stay: one
// may be in the middle of its write). How many it removed.
int removeKeptTemporaries(const QString& path);
