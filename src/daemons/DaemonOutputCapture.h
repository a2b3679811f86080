#pragma once

// The captured output of the daemons the supervisor starts: one file per
// service and stream under the runtime folder ("<id>.stdout.log",
// "<id>.stderr.log"), created empty and private at each launch and read as
// it grows. Files, not pipes: the daemons outlive the application.

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class DaemonOutputCapture : public QObject {
    Q_OBJECT
public:
    enum class Stream { out, err };

    // How much of each stream is kept, in characters.
    static constexpr qsizetype kTailChars = 2000;

    DaemonOutputCapture(QString folder, std::chrono::milliseconds poll, QObject* parent = nullptr);

    QString path(const QString& serviceId, Stream stream) const;
    // Forgets what was read of the service's files and follows them from
    // their start; call before the spawn that truncates them.
    void follow(const QString& serviceId);
    // Reads every followed file whose size or time changed and reports each
    // tail that changed; the timer calls it, tests may too.
    void poll();

    // The last kTailChars characters of `text` after `filter` (applied to
    // the whole window first, so nothing it removes is cut in half at the
    // window's start and then kept).
    static QString tailOf(const QByteArray& window, bool windowCut,
                          const std::function<QString(QString)>& filter);
    // The file's last bytes: enough for kTailChars characters of any width.
    // `cut` tells whether the file holds more than that.
    static QByteArray readWindow(const QString& path, bool* cut);

    // Applied to each tail before it is reported (the secret redaction).
    void setFilter(std::function<QString(QString)> filter) { m_filter = std::move(filter); }

signals:
    void tailRead(const QString& serviceId, DaemonOutputCapture::Stream stream, const QString& text);

private:
    struct Seen {
        qint64 size = -1;
        qint64 modified = -1;
        quint64 inode = 0;
    };
    QString m_folder;
    QTimer m_timer;
    std::function<QString(QString)> m_filter;
    // Key: service id + "/" + stream.
    QMap<QString, Seen> m_seen;
};
