#include "core/ReplyBody.h"

#include "core/LargeBuffer.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace replybody {

namespace {
constexpr qint64 kReservedAtMost = qint64(512) << 20;
} // namespace

void takeAvailable(QNetworkReply& reply, QByteArray& body) {
    if (body.isEmpty() && body.capacity() == 0) {
        const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > 0 && announced <= kReservedAtMost) {
            body.reserve(static_cast<qsizetype>(announced));
            adviseLargeBuffer(body.data(), static_cast<std::size_t>(body.capacity()));
        }
    }
    for (qint64 available = reply.bytesAvailable(); available > 0; available = reply.bytesAvailable()) {
        const qsizetype at = body.size();
        body.resize(at + static_cast<qsizetype>(available));
        const qint64 read = reply.read(body.data() + at, available);
        body.resize(at + static_cast<qsizetype>(std::max<qint64>(read, 0)));
        if (read <= 0) {
            return;
        }
    }
}

std::shared_ptr<QByteArray> readAsItArrives(QNetworkReply& reply) {
    reply.setReadBufferSize(kReplyPartBytes);
    auto body = std::make_shared<QByteArray>();
    QObject::connect(&reply, &QNetworkReply::readyRead, &reply,
                     [raw = &reply, body] { takeAvailable(*raw, *body); });
    return body;
}

} // namespace replybody
