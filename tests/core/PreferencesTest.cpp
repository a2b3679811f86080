#include "core/Preferences.h"
#include "core/PreferenceKeys.h"

#include "support/PreferencesOutOfReach.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {
class PreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("prefs/preferences.ini")); }
    QByteArray fileText() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Counts the times a file is saved: each save puts a new file in its place
// (a rename over it, or a link when it was absent).
class SaveCounter {
public:
    explicit SaveCounter(const QString& file) : m_name(QFileInfo(file).fileName().toLocal8Bit()) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(m_fd, QFileInfo(file).absolutePath().toLocal8Bit().constData(),
                          IN_MOVED_TO | IN_CREATE);
    }
    ~SaveCounter() { ::close(m_fd); }
    SaveCounter(const SaveCounter&) = delete;
    SaveCounter& operator=(const SaveCounter&) = delete;

    int saves() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                return m_saves;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name) {
                    ++m_saves;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_saves = 0;
};

QStringList ids(int count, const QString& round) {
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list.push_back(round + QLatin1Char('-') + QString::number(i));
    }
    return list;
}
} // namespace

// Readers see a write at once; the file is not written on the writing thread,
// and a whole turn of writes goes to it in one save.
TEST_F(PreferencesTest, ManyWritesInOneTurnAreSeenAtOnceAndSavedOnce) {
    Preferences prefs(path());
    prefs.setText(PrefKey::appTheme, QStringLiteral("Light"));
    ASSERT_TRUE(prefs.flush());
    SaveCounter counter(path());
    const QByteArray before = fileText();

    for (int round = 0; round < 50; ++round) {
        prefs.setTextList(PrefKey::deletedSessionIDs, ids(100, QStringLiteral("r%1").arg(round)));
        prefs.setInteger(PrefKey::configServerPort, 9000 + round);
        EXPECT_EQ(prefs.textList(PrefKey::deletedSessionIDs).first(), QStringLiteral("r%1-0").arg(round));
        EXPECT_EQ(prefs.integer(PrefKey::configServerPort), 9000 + round);
    }
    prefs.remove(PrefKey::appTheme);
    EXPECT_FALSE(prefs.contains(PrefKey::appTheme));
    EXPECT_EQ(fileText().toStdString(), before.toStdString()) << "written on the writing thread";

    ASSERT_TRUE(testsupport::waitUntil([&] { return fileText().contains("configServerPort=9049"); }, 30s))
        << fileText().toStdString();
    ASSERT_TRUE(prefs.flush());
    EXPECT_EQ(counter.saves(), 1);
    EXPECT_TRUE(fileText().contains("r49-99"));
    EXPECT_FALSE(fileText().contains("r48-0"));
    EXPECT_FALSE(fileText().contains("appTheme"));
}

// Lists set together reach the file in one save, also when a receiver of
// the first change takes the file to disk at once: a kill, or another
// process reading the file, never finds one without the other.
TEST_F(PreferencesTest, ListsSetTogetherReachTheFileInOneSave) {
    Preferences prefs(path());
    prefs.setText(PrefKey::appTheme, QStringLiteral("Light"));
    ASSERT_TRUE(prefs.flush());
    SaveCounter counter(path());
    std::vector<QByteArray> seen; // the file as each receiver's flush left it
    QObject receiver;
    QObject::connect(&prefs, &Preferences::changed, &receiver, [&](const QString&) {
        EXPECT_TRUE(prefs.flush());
        seen.push_back(fileText());
    });
    prefs.setTextLists({{QLatin1String(PrefKey::deletedSessionIDs), ids(3, QStringLiteral("tomb"))},
                        {QStringLiteral("sessionDeletionsBegun"), ids(3, QStringLiteral("begun"))}});
    ASSERT_EQ(seen.size(), 2u);
    for (const QByteArray& text : seen) {
        EXPECT_TRUE(text.contains("tomb-2") && text.contains("begun-2")) << text.toStdString();
    }
    EXPECT_EQ(counter.saves(), 1);
    EXPECT_EQ(prefs.textList(QStringLiteral("sessionDeletionsBegun")), ids(3, QStringLiteral("begun")));
}

// The hook of a test that kills its process after a write hears each write
// once the file holds it, before the next one is made.
TEST_F(PreferencesTest, TheWrittenHookHearsEachWriteOnceItIsInTheFile) {
    Preferences prefs(path());
    std::mutex mutex;
    std::vector<QByteArray> heard;
    Preferences::setWrittenHook([&](const QString& written) {
        QFile file(written);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        std::lock_guard lock(mutex);
        heard.push_back(file.readAll());
    });
    prefs.setText(PrefKey::appTheme, QStringLiteral("Light"));
    ASSERT_TRUE(prefs.flush());
    prefs.setText(PrefKey::appTheme, QStringLiteral("Dark"));
    ASSERT_TRUE(prefs.flush());
    Preferences::setWrittenHook({});
    std::lock_guard lock(mutex);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard[0].contains("appTheme=Light")) << heard[0].toStdString();
    EXPECT_TRUE(heard[1].contains("appTheme=Dark")) << heard[1].toStdString();
}

// However the owner ends, the last value reaches the file.
TEST_F(PreferencesTest, FlushQuitAndDestructionWriteTheLastValue) {
    const struct {
        const char* way;
        std::function<void(std::unique_ptr<Preferences>&)> end;
    } cases[] = {
        {"flush", [](std::unique_ptr<Preferences>& prefs) { EXPECT_TRUE(prefs->flush()); }},
        {"quit",
         [](std::unique_ptr<Preferences>&) {
             ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                                   Qt::DirectConnection));
         }},
        {"destruction", [](std::unique_ptr<Preferences>& prefs) { prefs.reset(); }},
    };
    for (const auto& c : cases) {
        auto prefs = std::make_unique<Preferences>(path());
        for (int round = 0; round < 5; ++round) {
            prefs->setTextList(PrefKey::deletedSessionIDs, ids(10000, QStringLiteral("%1%2").arg(c.way).arg(round)));
        }
        prefs->setText(PrefKey::antigravityEndpoint, QString::fromLatin1(c.way));
        c.end(prefs);
        // From the file, not from this process's values.
        const QByteArray text = fileText();
        EXPECT_TRUE(text.contains(QByteArray("antigravityEndpoint=") + c.way)) << c.way;
        EXPECT_TRUE(text.contains(QByteArray(c.way) + "4-9999")) << c.way;
        prefs.reset();
        Preferences fresh(path());
        EXPECT_EQ(fresh.text(PrefKey::antigravityEndpoint), QString::fromLatin1(c.way));
        EXPECT_EQ(fresh.textList(PrefKey::deletedSessionIDs), ids(10000, QStringLiteral("%1%2").arg(c.way).arg(4)));
    }
}

// As before: a file that cannot be written keeps the value readable in this
// process and fails nobody; flush() says the file does not hold it.
TEST_F(PreferencesTest, AFileThatCannotBeWrittenKeepsTheValueReadable) {
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = blocker.fileName() + QStringLiteral("/preferences.ini");
    {
        Preferences prefs(unwritable);
        QSignalSpy spy(&prefs, &Preferences::changed);
        prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_TRUE(prefs.isMaster());
        EXPECT_FALSE(prefs.flush());
        EXPECT_TRUE(prefs.isMaster());
    }
    EXPECT_FALSE(QFileInfo::exists(unwritable));
    EXPECT_FALSE(Preferences(unwritable).contains(PrefKey::macOSNodeType));
}

// A write that fails is carried by the next one: once the file can be
// written, it holds what the failed write held too.
TEST_F(PreferencesTest, AFailedWriteIsCarriedByTheNextOne) {
    const QString folder = dir.filePath(QStringLiteral("later-a-folder"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString file = folder + QStringLiteral("/preferences.ini");
    Preferences prefs(file);
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    EXPECT_FALSE(prefs.flush());

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:8001"));
    EXPECT_TRUE(prefs.flush());
    QSettings written(file, QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("macOSNodeType")).toString(), QStringLiteral("master"));
    EXPECT_EQ(written.value(QStringLiteral("antigravityEndpoint")).toString(), QStringLiteral("http://127.0.0.1:8001"));
}

// The file set aside and a folder at its path while a write fails, then
// the file back as it was (the same size and time): the next write keeps
// every key the file holds, the failed write's included. QSettings shares
// what it last read of a file among all its objects and reads the file
// again only once its size or time changed; the failed read left that
// copy empty, and the next write replaced the file with its own keys alone
// (the next start then began as a first start).
TEST_F(PreferencesTest, AWriteOnceTheFileIsBackKeepsEveryKeyItHolds) {
    {
        Preferences first(path());
        first.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
        first.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:8001"));
        ASSERT_TRUE(first.flush());
    }
    Preferences prefs(path());
    {
        testsupport::PreferencesOutOfReach aside(path());
        ASSERT_TRUE(aside.ok());
        prefs.setTextList(PrefKey::deletedSessionIDs, {QStringLiteral("gone-1")});
        EXPECT_FALSE(prefs.flush());
    }
    prefs.setText(PrefKey::appTheme, QStringLiteral("dark"));
    ASSERT_TRUE(prefs.flush());

    const QByteArray text = fileText();
    for (const char* line : {"macOSNodeType=master", "antigravityEndpoint=http://127.0.0.1:8001",
                             "deletedSessionIDs=gone-1", "appTheme=dark"}) {
        EXPECT_TRUE(text.contains(line)) << line << " is missing from:\n" << text.toStdString();
    }
}

TEST_F(PreferencesTest, MissingKeyStaysDistinctFromEmptyText) {
    Preferences prefs(path());
    EXPECT_FALSE(prefs.contains(PrefKey::antigravityEndpoint));
    EXPECT_EQ(prefs.text(PrefKey::antigravityEndpoint), std::nullopt);
    prefs.setText(PrefKey::antigravityEndpoint, QString());
    EXPECT_TRUE(prefs.contains(PrefKey::antigravityEndpoint));
    EXPECT_EQ(prefs.text(PrefKey::antigravityEndpoint), QString());

    // Survives a reopen of the file.
    Preferences again(path());
    ASSERT_TRUE(again.text(PrefKey::antigravityEndpoint).has_value());
    EXPECT_TRUE(again.text(PrefKey::antigravityEndpoint)->isEmpty());
    EXPECT_FALSE(again.contains(PrefKey::claudeEndpoint));
}

TEST_F(PreferencesTest, RegisteredDefaultsAnswerReadsButAreNeverWritten) {
    Preferences prefs(path());
    EXPECT_FALSE(prefs.boolean(PrefKey::autoStartDaemons));
    prefs.registerDefaults({{PrefKey::autoStartDaemons, true}});
    EXPECT_TRUE(prefs.boolean(PrefKey::autoStartDaemons));
    EXPECT_FALSE(prefs.contains(PrefKey::autoStartDaemons));
    Preferences reopened(path());
    EXPECT_FALSE(reopened.contains(PrefKey::autoStartDaemons));
    EXPECT_FALSE(reopened.boolean(PrefKey::autoStartDaemons));

    prefs.setBoolean(PrefKey::autoStartDaemons, false);
    EXPECT_FALSE(prefs.boolean(PrefKey::autoStartDaemons));
}

TEST_F(PreferencesTest, EveryWriteEmitsTheKey) {
    Preferences prefs(path());
    QSignalSpy spy(&prefs, &Preferences::changed);
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    prefs.setBoolean(PrefKey::hasCompletedSetup, true);
    prefs.setInteger(PrefKey::configServerPort, 9090);
    prefs.setTextList(PrefKey::deletedSessionIDs, {QStringLiteral("a")});
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("macOSNodeType"));
    EXPECT_EQ(spy.at(3).at(0).toString(), QStringLiteral("deletedSessionIDs"));
}

TEST_F(PreferencesTest, WritingTheStoredValueLeavesTheFileAlone) {
    // Every write replaces the file by a new one: a second name for the
    // file as written keeps it only while nothing replaces it.
    const QByteArray file = QFile::encodeName(path());
    const QByteArray kept = QFile::encodeName(dir.filePath(QStringLiteral("kept.ini")));
    const auto untouched = [&] {
        struct stat info {};
        return ::stat(file.constData(), &info) == 0 && info.st_nlink == 2;
    };
    Preferences prefs(path());
    prefs.setText(PrefKey::claudeEndpoint, QStringLiteral("http://a:18789"));
    prefs.setBoolean(PrefKey::hasCompletedSetup, true);
    ASSERT_TRUE(prefs.flush());
    ASSERT_EQ(::link(file.constData(), kept.constData()), 0);
    ASSERT_TRUE(untouched());
    QSignalSpy spy(&prefs, &Preferences::changed);
    prefs.setText(PrefKey::claudeEndpoint, QStringLiteral("http://a:18789"));
    Preferences(path()).setText(PrefKey::claudeEndpoint, QStringLiteral("http://a:18789"));
    ASSERT_TRUE(prefs.flush());
    EXPECT_TRUE(untouched());
    EXPECT_EQ(spy.count(), 1);

    // Another process's newer value is not taken for the one asked for.
    Preferences(path()).setText(PrefKey::claudeEndpoint, QStringLiteral("http://b:18789"));
    prefs.setText(PrefKey::claudeEndpoint, QStringLiteral("http://a:18789"));
    EXPECT_EQ(Preferences(path()).text(PrefKey::claudeEndpoint), QStringLiteral("http://a:18789"));
    // A boolean read back from the file as text is still rewritten as asked.
    prefs.setBoolean(PrefKey::hasCompletedSetup, false);
    EXPECT_FALSE(Preferences(path()).boolean(PrefKey::hasCompletedSetup));
}

TEST_F(PreferencesTest, DirectReadsOfAbsentOrUnreadableValues) {
    Preferences prefs(path());
    EXPECT_FALSE(prefs.boolean(PrefKey::hasCompletedOnboarding));
    EXPECT_EQ(prefs.integer(PrefKey::configServerPort), 0);
    EXPECT_TRUE(prefs.textList(PrefKey::deletedSessionIDs).isEmpty());

    prefs.setText(PrefKey::portKey(ServiceId::ollama), QStringLiteral("abc"));
    EXPECT_EQ(prefs.integer(PrefKey::portKey(ServiceId::ollama)), 0);
    prefs.setText(PrefKey::portKey(ServiceId::ollama), QStringLiteral("11500"));
    EXPECT_EQ(prefs.integer(PrefKey::portKey(ServiceId::ollama)), 11500);
    prefs.setInteger(PrefKey::detectedPortKey(ServiceId::litellm), 4002);
    Preferences reopened(path());
    EXPECT_EQ(reopened.integer(QStringLiteral("detected_litellmPort")), 4002);
}

TEST_F(PreferencesTest, TextListsRoundTripWhateverTheirLength) {
    const QStringList cases[] = {{}, {QStringLiteral("one")}, {QStringLiteral("a"), QStringLiteral("b,c")}};
    for (const QStringList& list : cases) {
        {
            Preferences prefs(path());
            prefs.setTextList(PrefKey::deletedSessionIDs, list);
        }
        Preferences reopened(path());
        EXPECT_EQ(reopened.textList(PrefKey::deletedSessionIDs), list) << list.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(PreferencesTest, OnlyTheExactTextMasterIsAMaster) {
    const std::pair<std::optional<QString>, bool> cases[] = {
        {std::nullopt, false},         {QStringLiteral("master"), true}, {QStringLiteral("client"), false},
        {QStringLiteral("unset"), false}, {QStringLiteral(""), false},    {QStringLiteral("Master"), false},
        {QStringLiteral("master "), false},
    };
    for (const auto& [value, master] : cases) {
        Preferences prefs(path());
        prefs.clear();
        if (value) {
            prefs.setText(PrefKey::macOSNodeType, *value);
        }
        EXPECT_EQ(prefs.isMaster(), master) << value.value_or(QStringLiteral("<absent>")).toStdString();
    }
}

// Another process saves by replacing the file (as QSettings does); opening the
// preferences meanwhile must never empty that process's save.
TEST_F(PreferencesTest, OpeningNeverEmptiesAFileAnotherWriterIsReplacing) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const QByteArray saved =
        "[General]\nmacOSNodeType=client\nantigravityEndpoint=http://gateway.invalid:8001\n";
    const auto save = [&] {
        QSaveFile file(path());
        return file.open(QIODevice::WriteOnly) && file.write(saved) == saved.size() && file.commit();
    };
    ASSERT_TRUE(save());
    std::atomic<bool> stop{false};
    std::atomic<int> emptied{0};
    std::thread writer([&] {
        while (!stop) {
            QFile current(path());
            if (current.open(QIODevice::ReadOnly) && current.readAll() != saved) {
                ++emptied;
            }
            current.close();
            save();
        }
    });
    int opened = 0;
    for (; opened < 5000 && emptied == 0; ++opened) {
        Preferences prefs(path());
        (void)prefs.text(PrefKey::macOSNodeType);
    }
    stop = true;
    writer.join();
    EXPECT_EQ(emptied, 0) << "the file lost its content within " << opened << " opens";
    EXPECT_EQ(Preferences(path()).text(PrefKey::antigravityEndpoint),
              QStringLiteral("http://gateway.invalid:8001"));
}

TEST(PreferenceKeys, FamiliesAreFormedByJoiningTexts) {
    EXPECT_EQ(PrefKey::portKey(ServiceId::gateway), QStringLiteral("gatewayPort"));
    EXPECT_EQ(PrefKey::detectedPortKey(ServiceId::claudeGateway), QStringLiteral("detected_claudeGatewayPort"));
    EXPECT_EQ(PrefKey::manualOverrideKey(ServiceId::configServer), QStringLiteral("configServer_ManualOverride"));
}

TEST(PreferenceKeys, TableListsEveryKeyOnceWithItsFallback) {
    QSet<QString> seen;
    for (const auto& entry : preferenceTable()) {
        EXPECT_FALSE(seen.contains(entry.key)) << entry.key.toStdString();
        seen.insert(entry.key);
    }
    for (const char* key : {"macOSNodeType", "hasCompletedSetup", "hasCompletedOnboarding", "antigravityEndpoint",
                            "claudeEndpoint", "configServerEndpoint", "configServerPort", "masterTailscaleDNS",
                            "ollamaEndpoint", "autoStartDaemons", "gatewayMode", "appTheme", "defaultWorkspacePath",
                            "tailscaleAutoConfigured", "tailscale_Enabled", "deletedSessionIDs",
                            "hasMigratedToV2Providers", "hasMigratedSessionsToV2_1", "c6a_client_provider_keys_purged",
                            "gatewayPort", "claudeGatewayPort", "ollamaPort", "litellmPort", "detected_gatewayPort",
                            "detected_configServerPort", "litellm_ManualOverride"}) {
        EXPECT_TRUE(seen.contains(QString::fromLatin1(key))) << key;
    }
    for (const auto& entry : preferenceTable()) {
        if (entry.key == QLatin1String("ollamaPort")) {
            EXPECT_EQ(entry.readerDefault.toString(), QStringLiteral("11434"));
        }
        if (entry.key == QLatin1String("defaultWorkspacePath")) {
            EXPECT_EQ(entry.readerDefault.toString(), QStringLiteral("."));
        }
    }
}

TEST(PreferencesFile, FolderAndFileAreTheUsersOnly) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("com.example"));
    const QString file = folder + QStringLiteral("/preferences.ini");
    const auto privateFile = QFile::ReadOwner | QFile::WriteOwner;
    {
        Preferences prefs(file);
        prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://mini:8001"));
        prefs.setBoolean(PrefKey::hasCompletedSetup, true);
    }
    EXPECT_EQ(QFile::permissions(folder) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(QFile::permissions(file) & 0x7077, privateFile);

    // A file an older install left readable by everyone is narrowed, and
    // stays so through later saves.
    ASSERT_TRUE(QFile::setPermissions(file, privateFile | QFile::ReadGroup | QFile::ReadOther));
    Preferences again(file);
    again.setText(PrefKey::appTheme, QStringLiteral("Light"));
    ASSERT_TRUE(again.flush());
    EXPECT_EQ(QFile::permissions(file) & 0x7077, privateFile);
    EXPECT_EQ(again.text(PrefKey::antigravityEndpoint), QStringLiteral("http://mini:8001"));
}
