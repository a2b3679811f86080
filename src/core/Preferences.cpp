#include "core/Preferences.h"

#include "core/BackgroundFuture.h"
#include "core/Constants.h"
#include "core/PreferenceKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace {

// Changes not yet in the file, each key's last one only: a value, or none
// for a removal; `cleared` drops every stored key first.
struct Changes {
    bool cleared = false;
    QMap<QString, std::optional<QVariant>> keys;

    bool empty() const { return !cleared && keys.isEmpty(); }
    // Adds changes made after these.
    void then(Changes later) {
        if (later.cleared) {
            *this = std::move(later);
            return;
        }
        for (auto it = later.keys.begin(); it != later.keys.end(); ++it) {
            keys.insert(it.key(), it.value());
        }
    }
};

// One thread writes every preferences file, so writes never overlap and keep
// their order.
Q_GLOBAL_STATIC(QThreadPool, writerThread)

std::mutex g_writtenHookMutex;
std::function<void(const QString&)> g_writtenHook;

void heardWritten(const QString& path) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(g_writtenHookMutex);
        hook = g_writtenHook;
    }
    if (hook) {
        hook(path);
    }
}

// Writes one file's changes on the writer thread. Through QSettings, as
// before: the same format, its lock file, the atomic replace of the file, and
// keys other processes stored are kept.
class FileWriter : public std::enable_shared_from_this<FileWriter> {
public:
    FileWriter(QString path, QVariantMap inFile) : m_path(std::move(path)), m_inFile(std::move(inFile)) {}

    // Queues changes (none: retries what failed) and starts a write unless
    // one runs; a running write takes them when it ends.
    void submit(Changes changes) {
        std::lock_guard lock(m_mutex);
        m_pending.then(std::move(changes));
        if (!m_running && !m_pending.empty()) {
            m_running = true;
            writerThread()->setMaxThreadCount(1);
            writerThread()->start([self = shared_from_this()] { self->drain(); });
        }
    }

    // Waits until no write runs; whether the last one reached the file.
    bool wait() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_running; });
        return m_written && m_pending.empty();
    }

    // The key's value as the file holds it: as read at open, then as each
    // write that reached the file left it.
    QVariant inFile(const QString& key) {
        std::lock_guard lock(m_mutex);
        return m_inFile.value(key);
    }

private:
    void drain() {
        std::unique_lock lock(m_mutex);
        while (!m_pending.empty()) {
            Changes batch = std::exchange(m_pending, {});
            const bool afterFailure = !m_written;
            lock.unlock();
            const bool written = writeFile(batch, afterFailure);
            if (written) {
                heardWritten(m_path);
            }
            lock.lock();
            m_written = written;
            if (written) {
                if (batch.cleared) {
                    m_inFile.clear();
                }
                for (auto it = batch.keys.begin(); it != batch.keys.end(); ++it) {
                    if (it.value()) {
                        m_inFile.insert(it.key(), *it.value());
                    } else {
                        m_inFile.remove(it.key());
                    }
                }
            } else {
                // Kept for the next write, under anything newer.
                batch.then(std::exchange(m_pending, {}));
                m_pending = std::move(batch);
                break;
            }
        }
        m_running = false;
        m_idle.notify_all();
    }

    bool writeFile(const Changes& batch, bool afterFailure) const {
        if (afterFailure) {
            markChanged();
        }
        QSettings settings(m_path, QSettings::IniFormat);
        if (batch.cleared) {
            settings.clear();
        }
        for (auto it = batch.keys.begin(); it != batch.keys.end(); ++it) {
            if (it.value()) {
                settings.setValue(it.key(), *it.value());
            } else {
                settings.remove(it.key());
            }
        }
        settings.sync();
        return settings.status() == QSettings::NoError;
    }

    // QSettings keeps what it last read of a file, shared by all its objects
    // in the process, and reads the file again only once its size or time
    // changed. A write that could not read the file (a folder stood at its
    // path) left that copy empty without noting the change: with the same
    // file back, the next write would have replaced it with its own keys
    // alone. So the first write after a failure has the file read again.
    void markChanged() const {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly)) {
            file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        }
    }

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    Changes m_pending;
    bool m_running = false;
    bool m_written = true;
    QVariantMap m_inFile;
};

} // namespace

// The values of one file, shared by every Preferences open on it in this
// process (as QSettings objects on one file share theirs).
class Preferences::File : public QObject {
public:
    static std::shared_ptr<File> open(const QString& iniPath) {
        const QString path = QFileInfo(iniPath).absoluteFilePath();
        if (std::shared_ptr<File> open = registry().value(path).lock()) {
            return open;
        }
        std::shared_ptr<File> file(new File(path));
        registry().insert(path, file);
        return file;
    }

    ~File() override {
        flush();
        const auto found = registry().constFind(m_path);
        if (found != registry().cend() && found->expired()) {
            registry().erase(found);
        }
    }

    const QString& path() const { return m_path; }
    const QVariantMap& values() const { return m_values; }
    QVariant inFile(const QString& key) const { return m_writer->inFile(key); }

    void set(const QString& key, const QVariant& value) {
        // A value already held (as start-up stores the derived endpoints on
        // every launch) writes nothing.
        const auto held = m_values.constFind(key);
        if (held != m_values.constEnd() && *held == value) {
            return;
        }
        m_values.insert(key, value);
        m_queued.keys.insert(key, value);
        schedule();
    }

    void remove(const QString& key) {
        m_values.remove(key);
        m_queued.keys.insert(key, std::nullopt);
        schedule();
    }

    void clear() {
        m_values.clear();
        m_queued = Changes{};
        m_queued.cleared = true;
        schedule();
    }

    bool flush() {
        handOver();
        m_writer->submit({});
        return m_writer->wait();
    }

    QFuture<bool> flushInBackground() {
        handOver();
        m_writer->submit({});
        return backgroundFuture([writer = m_writer] { return writer->wait(); });
    }

private:
    explicit File(const QString& path) : m_path(path) {
        const QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys()) {
            m_values.insert(key, settings.value(key));
        }
        m_writer = std::make_shared<FileWriter>(path, m_values);
    }

    static QHash<QString, std::weak_ptr<File>>& registry() {
        static QHash<QString, std::weak_ptr<File>> files;
        return files;
    }

    // Every write of this turn of the event loop goes in one file write.
    void schedule() {
        if (m_scheduled) {
            return;
        }
        if (!QCoreApplication::instance()) {
            handOver();
            return;
        }
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] { handOver(); });
    }

    void handOver() {
        m_scheduled = false;
        if (!m_queued.empty()) {
            m_writer->submit(std::exchange(m_queued, {}));
        }
    }

    const QString m_path;
    QVariantMap m_values;
    Changes m_queued;
    bool m_scheduled = false;
    std::shared_ptr<FileWriter> m_writer;
};


Preferences& Preferences::shared() {
    static Preferences* instance = [] {
        // The application's own folder: an older install made it readable by all.
        const QString folder = QFileInfo(defaultFilePath()).absolutePath();
        if (QFileInfo::exists(folder)) {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return new Preferences(defaultFilePath());
    }();
    return *instance;
}

QString Preferences::defaultFilePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QLatin1Char('/') + QLatin1String(Constants::kAppIdentifier) + QStringLiteral("/preferences.ini");
}

Preferences::Preferences(const QString& iniPath, QObject* parent) : QObject(parent) {
    // Only this user may read the preferences (endpoints, the role, deleted
    // session ids). QSettings replaces the file on each save and keeps the
    // old file's mode, so the file is created private before its first save;
    // an older install's file is narrowed here too (its folder in shared()).
    const QString folder = QFileInfo(iniPath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Created only if absent, in one step: while another process saves, the
    // file can look absent for a moment, and a truncating open would empty
    // that process's fresh save (it would then lose every setting).
    QFile file(iniPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
        file.close();
    }
    QFile::setPermissions(iniPath, QFile::ReadOwner | QFile::WriteOwner);
    m_file = File::open(iniPath);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &Preferences::flush);
    }
}

Preferences::~Preferences() { flush(); }

void Preferences::setWrittenHook(std::function<void(const QString& path)> hook) {
    std::lock_guard lock(g_writtenHookMutex);
    g_writtenHook = std::move(hook);
}

bool Preferences::flush() { return m_file->flush(); }

QFuture<bool> Preferences::flushInBackground() { return m_file->flushInBackground(); }

QString Preferences::filePath() const { return m_file->path(); }

bool Preferences::contains(const QString& key) const { return m_file->values().contains(key); }

QVariant Preferences::storedOrDefault(const QString& key) const {
    const auto found = m_file->values().constFind(key);
    return found != m_file->values().cend() ? *found : m_defaults.value(key);
}

std::optional<QString> Preferences::text(const QString& key) const {
    if (const auto found = m_file->values().constFind(key); found != m_file->values().cend()) {
        const QVariant& v = *found;
        if (v.typeId() == QMetaType::QStringList) {
            return v.toStringList().join(QLatin1Char(','));
        }
        return v.isValid() ? v.toString() : QString();
    }
    if (m_defaults.contains(key)) {
        return m_defaults.value(key).toString();
    }
    return std::nullopt;
}

QString Preferences::textOr(const QString& key, const QString& fallback) const {
    return text(key).value_or(fallback);
}

bool Preferences::boolean(const QString& key) const {
    const QVariant v = storedOrDefault(key);
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("yes")) {
        return true;
    }
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    return ok && n != 0;
}

qint64 Preferences::integer(const QString& key) const {
    const QVariant v = storedOrDefault(key);
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? 1 : 0;
    }
    const QString s = v.toString().trimmed();
    if (s == QLatin1String("true")) {
        return 1;
    }
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    if (ok) {
        return n;
    }
    const double d = s.toDouble(&ok);
    return ok ? static_cast<qint64>(d) : 0;
}

QStringList Preferences::textList(const QString& key) const { return asTextList(storedOrDefault(key)); }

QStringList Preferences::textListInFile(const QString& key) const { return asTextList(m_file->inFile(key)); }

QStringList Preferences::asTextList(const QVariant& v) {
    if (!v.isValid()) {
        return {};
    }
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
        return v.toStringList();
    }
    // The INI format stores a one-element list as a plain text.
    return QStringList{v.toString()};
}

void Preferences::write(const QString& key, const QVariant& value) {
    m_file->set(key, value);
    emit changed(key);
}

void Preferences::setText(const QString& key, const QString& value) { write(key, value); }
void Preferences::setBoolean(const QString& key, bool value) { write(key, value); }
void Preferences::setInteger(const QString& key, qint64 value) { write(key, value); }
void Preferences::setTextList(const QString& key, const QStringList& value) { write(key, value); }

void Preferences::setTextLists(const std::vector<std::pair<QString, QStringList>>& lists) {
    for (const auto& [key, value] : lists) {
        m_file->set(key, value);
    }
    for (const auto& list : lists) {
        emit changed(list.first);
    }
}

void Preferences::remove(const QString& key) {
    m_file->remove(key);
    emit changed(key);
}

void Preferences::clear() {
    const QStringList keys = m_file->values().keys();
    m_file->clear();
    for (const QString& k : keys) {
        emit changed(k);
    }
}

void Preferences::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        m_defaults.insert(it.key(), it.value());
    }
}

bool Preferences::isMaster() const { return text(PrefKey::macOSNodeType) == QStringLiteral("master"); }
