#pragma once

// The user's preferences: one INI file in the XDG config folder, keys exactly
// as PreferenceKeys.h spells them. A missing key stays distinct from an empty
// text; registered defaults answer reads but are never written. Every write
// emits changed(key), so views and services see changes made anywhere.
// Main thread only.
//
// A write is seen by readers at once (every Preferences open on the same file
// in this process shares its values); the file itself is written off the
// window's thread, once per turn of the event loop, in order, and replaced
// atomically as QSettings saves it. Quitting, destroying a Preferences and
// flush() wait for everything written so far to reach the file.

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Preferences : public QObject {
    Q_OBJECT
public:
    // The application's preferences, created on first use.
    static Preferences& shared();
    // The file the shared instance uses: <XDG config>/com.brisvel.Corvenal/preferences.ini.
    static QString defaultFilePath();

    explicit Preferences(const QString& iniPath, QObject* parent = nullptr);
    ~Preferences() override;

    QString filePath() const;

    // True when a value is stored (registered defaults do not count).
    bool contains(const QString& key) const;

    // The stored text, else the registered default, else no value.
    std::optional<QString> text(const QString& key) const;
    QString textOr(const QString& key, const QString& fallback) const;
    // Absent or unreadable: the registered default, else false / 0 / empty.
    bool boolean(const QString& key) const;
    qint64 integer(const QString& key) const;
    QStringList textList(const QString& key) const;
    // The list as the file holds it: what this process last wrote there (or
    // read at open), without changes still on their way. What another
    // process may be shown of a value that must be durable first.
    QStringList textListInFile(const QString& key) const;

    void setText(const QString& key, const QString& value);
    void setBoolean(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setTextList(const QString& key, const QStringList& value);
    // Several lists that must reach the file together: all are set before
    // changed() is emitted for any, so one write takes them to the file (a
    // kill, or another process reading it, never finds one without the
    // others), whatever a receiver of changed() does.
    void setTextLists(const std::vector<std::pair<QString, QStringList>>& lists);
    void remove(const QString& key);
    // Forgets every stored value (tests and the data reset).
    void clear();

    void registerDefaults(const QVariantMap& defaults);

    // Writes every change made so far to the file and waits for it: before
    // another process reads the file, or a step that must follow a durable
    // write. False when the file could not be written (the values stay
    // readable here, and the next write tries again).
    bool flush();
    // The same without waiting on this thread: the future ends once those
    // changes are in the file (true) or could not be written (false).
    QFuture<bool> flushInBackground();

    // Node role: "master" exactly is a Master; anything else, absence
    // included, is a Client.
    bool isMaster() const;

    // Called on the writer thread right after each write that reached a
    // file, with the file's path, before any later write: a test kills its
    // process there, as a crash right after that write would. The
    // application sets none.
    static void setWrittenHook(std::function<void(const QString& path)> hook);

signals:
    void changed(const QString& key);

private:
    QVariant storedOrDefault(const QString& key) const;
    static QStringList asTextList(const QVariant& v);
    void write(const QString& key, const QVariant& value);

    class File;
    std::shared_ptr<File> m_file;
    QVariantMap m_defaults;
};
