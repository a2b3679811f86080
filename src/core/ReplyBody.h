#pragma once

// A reply's body read as it arrives, into one buffer. Left to the network
// thread, a body of many megabytes reaches the reader's thread as a pile of
// parts handled in one turn; with the reply's read buffer bounded to
// kReplyPartBytes and each part taken on readyRead, no turn handles more.

#include <QtGlobal>

#include <memory>

class QByteArray;
class QNetworkReply;

namespace replybody {

inline constexpr qint64 kReplyPartBytes = qint64(2) << 20;

// Appends everything the reply holds now to `body`. On the first call the
// buffer is sized to the announced length when there is one (up to 512 MiB:
// larger announcements are not trusted for it, the buffer then grows as the
// body comes): one block of memory, given back whole once the body is dropped.
void takeAvailable(QNetworkReply& reply, QByteArray& body);

// Bounds the reply's read buffer to kReplyPartBytes and takes each part into
// the returned body on readyRead, for as long as the reply lives; what is left
// once it has finished is taken with takeAvailable. The body is shared: a
// reader that gave up may leave the reply delivering.
std::shared_ptr<QByteArray> readAsItArrives(QNetworkReply& reply);

} // namespace replybody
