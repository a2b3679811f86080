#include "console/ArtifactFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}
} // namespace

TEST(ArtifactFiles, OpensOnlyExistingFilesUnderTheWorkspaceOnAMaster) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("ws/src"));
    touch(dir.filePath(QStringLiteral("ws/src/a.txt")));
    touch(dir.filePath(QStringLiteral("secret.txt")));
    QFile::link(dir.filePath(QStringLiteral("secret.txt")), dir.filePath(QStringLiteral("ws/link.txt")));
    const std::string root = dir.filePath(QStringLiteral("ws")).toStdString();
    auto path = [&](const char* rel) {
        return std::optional<std::string>(dir.filePath(QString::fromUtf8(rel)).toStdString());
    };

    EXPECT_TRUE(artifactfiles::openableLocalPath(path("ws/src/a.txt"), root, true));
    EXPECT_FALSE(artifactfiles::openableLocalPath(path("ws/src/a.txt"), root, false)); // a Client
    EXPECT_FALSE(artifactfiles::openableLocalPath(path("ws/../secret.txt"), root, true));
    EXPECT_FALSE(artifactfiles::openableLocalPath(path("ws/link.txt"), root, true));
    EXPECT_FALSE(artifactfiles::openableLocalPath(path("ws/src/gone.txt"), root, true));
    EXPECT_FALSE(artifactfiles::openableLocalPath(path("ws/src/a.txt"), std::nullopt, true));
}

TEST(ArtifactFiles, DownloadNamesStayInsideThePrivateFolder) {
    struct Case {
        std::optional<std::string> localPath;
        const char* id;
        const char* expected;
    } cases[] = {
        {std::string("/w/out/report.pdf"), "art-1", "report.pdf"},
        {std::nullopt, "art-2", "art-2"},
        {std::string("/w/.."), "x", "x"}, // "..": falls back to the id
        {std::nullopt, "../../etc/passwd", "passwd"},
        {std::string("C:\\\\evil\\\\..\\\\name.txt"), "y", "name.txt"},
        {std::nullopt, "..", "artifact"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(artifactfiles::sanitizedFileName(c.localPath, c.id), QString::fromUtf8(c.expected)) << c.id;
    }
    const QString written = artifactfiles::writeDownload("bytes", QStringLiteral("report.pdf"));
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("bytes"));
    EXPECT_EQ(QFileInfo(QFileInfo(written).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    f.remove();
}
