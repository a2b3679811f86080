#include "daemons/DaemonOutputCapture.h"

#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

QString keyOf(const QString& serviceId, DaemonOutputCapture::Stream stream) {
    return serviceId +
           (stream == DaemonOutputCapture::Stream::out ? QStringLiteral("/out") : QStringLiteral("/err"));
}

// Four bytes per character at most, and a partial sequence at the start.
constexpr qint64 kWindowBytes = DaemonOutputCapture::kTailChars * 4 + 4;

} // namespace

DaemonOutputCapture::DaemonOutputCapture(QString folder, std::chrono::milliseconds poll, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)) {
    m_timer.setInterval(poll);
    connect(&m_timer, &QTimer::timeout, this, &DaemonOutputCapture::poll);
}

QString DaemonOutputCapture::path(const QString& serviceId, Stream stream) const {
    return m_folder + QLatin1Char('/') + serviceId +
           (stream == Stream::out ? QStringLiteral(".stdout.log") : QStringLiteral(".stderr.log"));
}

void DaemonOutputCapture::follow(const QString& serviceId) {
    for (Stream s : {Stream::out, Stream::err}) {
        m_seen.insert(keyOf(serviceId, s), Seen{});
    }
    if (!m_timer.isActive()) {
        m_timer.start();
    }
}

QByteArray DaemonOutputCapture::readWindow(const QString& path, bool* cut) {
    *cut = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const qint64 size = f.size();
    if (size > kWindowBytes) {
        *cut = true;
        f.seek(size - kWindowBytes);
    }
    return f.read(kWindowBytes);
}

QString DaemonOutputCapture::tailOf(const QByteArray& window, bool windowCut,
                                    const std::function<QString(QString)>& filter) {
    QByteArray bytes = window;
    if (windowCut) {
        // Skip continuation bytes of a character cut at the window's start.
        qsizetype start = 0;
        while (start < bytes.size() && start < 4 &&
               (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) {
            ++start;
        }
        bytes = bytes.mid(start);
    }
    auto decode = QStringDecoder(QStringDecoder::Utf8);
    QString text = decode(bytes);
    if (filter) {
        text = filter(std::move(text));
    }
    return text.size() > kTailChars ? text.right(kTailChars) : text;
}

void DaemonOutputCapture::poll() {
    for (auto it = m_seen.begin(); it != m_seen.end(); ++it) {
        const QString& key = it.key();
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        const QString serviceId = key.left(slash);
        const Stream stream = key.mid(slash + 1) == QLatin1String("out") ? Stream::out : Stream::err;
        const QString file = path(serviceId, stream);
        struct stat st {};
        Seen now;
        if (::stat(QFile::encodeName(file).constData(), &st) == 0) {
            now.size = st.st_size;
            now.modified = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            now.inode = st.st_ino;
        }
        Seen& seen = it.value();
        if (now.size == seen.size && now.modified == seen.modified && now.inode == seen.inode) {
            continue;
        }
        seen = now;
        bool cut = false;
        const QByteArray window = readWindow(file, &cut);
        emit tailRead(serviceId, stream, tailOf(window, cut, m_filter));
    }
}
