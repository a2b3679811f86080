// Only a directory, after its links are resolved, reaches the opener; files,
// links to files and missing paths never do (the desktop would run them).

#include "app/widgets/FolderReveal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct OpenerSpy {
    QStringList opened;
    FolderReveal::Opener previous;
    OpenerSpy() {
        previous = FolderReveal::setOpener([this](const QString& dir) { opened << dir; });
    }
    ~OpenerSpy() { FolderReveal::setOpener(previous); }
};
} // namespace

TEST(FolderReveal, OnlyDirectoriesAreOpened) {
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    const QString canonicalRoot = QFileInfo(tmp.path()).canonicalFilePath();
    ASSERT_TRUE(root.mkdir(QStringLiteral("folder")));
    QFile script(root.filePath(QStringLiteral("run.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("run.sh")), root.filePath(QStringLiteral("to-file"))));
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("folder")), root.filePath(QStringLiteral("to-folder"))));
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("gone")), root.filePath(QStringLiteral("dangling"))));

    struct Case {
        QString path;
        std::optional<QString> opened;
    };
    const Case cases[] = {
        {root.filePath(QStringLiteral("run.sh")), std::nullopt},
        {root.filePath(QStringLiteral("to-file")), std::nullopt},
        {root.filePath(QStringLiteral("missing")), std::nullopt},
        {root.filePath(QStringLiteral("dangling")), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("~"), std::nullopt},
        {root.filePath(QStringLiteral("folder")), canonicalRoot + QStringLiteral("/folder")},
        {root.filePath(QStringLiteral("folder/")), canonicalRoot + QStringLiteral("/folder")},
        // The link's target is what is shown.
        {root.filePath(QStringLiteral("to-folder")), canonicalRoot + QStringLiteral("/folder")},
    };
    for (const Case& c : cases) {
        OpenerSpy spy;
        const bool revealed = FolderReveal::revealFolder(c.path);
        EXPECT_EQ(revealed, c.opened.has_value()) << c.path.toStdString();
        if (c.opened) {
            EXPECT_EQ(spy.opened, QStringList{*c.opened}) << c.path.toStdString();
        } else {
            EXPECT_TRUE(spy.opened.isEmpty()) << c.path.toStdString();
        }
    }
}
