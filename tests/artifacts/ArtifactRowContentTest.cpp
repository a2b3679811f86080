/*
 * Checks how a record becomes the symbol, colours and texts of a list row, and that the results
 * can be drawn. ArtifactRowContent::make takes the current time as an argument, so the tests pass
 * fixed times and the age text does not depend on the clock. The later tests paint into images in
 * memory and look at the pixels.
 */
#include "artifacts/ArtifactRowContent.h"
#include "artifacts/ArtifactListRow.h"
#include "widgets/IconTable.h"

#include "ArtifactTestData.h"
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace artifacttest;

TEST(ArtifactRowContent, SymbolColourAndLabelPerKind) {
    struct Case {
        ArtifactType type;
        const char* symbol;
        quint32 light;
        quint32 dark;
        const char* label;
    };
    // File and application share a symbol and colours, as do text and unknown, so there the label
    // alone tells them apart. Json has the colours of file but its own symbol.
    const Case cases[] = {
        {ArtifactType::file, "doc", 0xFF9500, 0xF59E0B, "File"},
        {ArtifactType::application, "doc", 0xFF9500, 0xF59E0B, "Application"},
        {ArtifactType::code, "curlybraces", 0x007AFF, 0x00D4FF, "Code"},
        {ArtifactType::text, "doc.text.magnifyingglass", 0x636366, 0x8B8FA6, "Text"},
        {ArtifactType::markdown, "text.alignleft", 0x5856D6, 0x8B5CF6, "Markdown"},
        {ArtifactType::image, "photo", 0x34C759, 0x10B981, "Image"},
        {ArtifactType::diff, "plus.forwardslash.minus", 0xFF3B30, 0xF43F5E, "Diff"},
        {ArtifactType::json, "curlybraces.square", 0xFF9500, 0xF59E0B, "Json"},
        {ArtifactType::unknown, "doc.text.magnifyingglass", 0x636366, 0x8B8FA6, "Unknown"},
    };
    for (const Case& c : cases) {
        const ArtifactRowContent row = ArtifactRowContent::make(bare("a", c.type), moment());
        EXPECT_EQ(row.symbol, QString::fromLatin1(c.symbol)) << c.label;
        // The table holds plain RGB numbers; fromRgb ignores the alpha byte and makes the colour
        // opaque, so the style's colours must be opaque too.
        EXPECT_EQ(row.color.light(), QColor::fromRgb(c.light)) << c.label;
        EXPECT_EQ(row.color.dark(), QColor::fromRgb(c.dark)) << c.label;
        EXPECT_EQ(row.kindLabel, QString::fromLatin1(c.label));
    }
}

TEST(ArtifactRowContent, OptionalPartsShowOnlyWhenPresent) {
    // Five minutes, or 300 seconds, past the fixed time must read as "5 min ago".
    const QDateTime now = moment().addSecs(5 * 60);
    const ArtifactRowContent plain = ArtifactRowContent::make(bare("a"), now);
    EXPECT_EQ(plain.language, std::nullopt);
    EXPECT_EQ(plain.sizeText, std::nullopt);
    EXPECT_EQ(plain.pathLine, std::nullopt);
    EXPECT_EQ(plain.title, QStringLiteral("main.py"));
    EXPECT_EQ(plain.age, QStringLiteral("5 min ago"));

    const ArtifactRowContent rich = ArtifactRowContent::make(full("a"), now);
    EXPECT_EQ(rich.language, QStringLiteral("python"));
    EXPECT_EQ(rich.sizeText, QStringLiteral("1 KB"));
    EXPECT_EQ(rich.pathLine, QStringLiteral("src/main.py"));
}

TEST(ArtifactRowContent, ZeroSizeIsShown) {
    // Zero is a present size and must not be treated like an absent one, as a plain truth test on
    // the number would do.
    const Artifact zero("a", "s", std::nullopt, std::nullopt, std::nullopt, ArtifactType::file, "empty.txt",
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                        moment());
    EXPECT_EQ(ArtifactRowContent::make(zero, moment()).sizeText, QStringLiteral("0 bytes"));
}

TEST(ArtifactRowContent, PathLineOnlyWhenItDiffersFromTheTitle) {
    struct Case {
        const char* title;
        std::optional<std::string> path;
        // An absent line and an empty line are different results. A path that is present but empty
        // differs from the title, so it gives a line holding an empty string, while a missing path
        // gives nullopt. The comparison is case-sensitive: "Main.py" and "main.py" count as
        // different.
        std::optional<QString> line;
    };
    const Case cases[] = {
        {"src/main.py", "src/main.py", std::nullopt},
        {"main.py", "src/main.py", QStringLiteral("src/main.py")},
        {"Main.py", "main.py", QStringLiteral("main.py")},
        {"main.py", std::nullopt, std::nullopt},
        {"main.py", "", QString()},
    };
    for (const Case& c : cases) {
        // The arguments go by position: after the title come four optional values, the path, one
        // more, the size and the date.
        const Artifact a("a", "s", std::nullopt, std::nullopt, std::nullopt, ArtifactType::code, c.title,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, c.path, std::nullopt,
                         std::nullopt, moment());
        EXPECT_EQ(ArtifactRowContent::make(a, moment()).pathLine, c.line) << c.title;
    }
}

TEST(ArtifactRowContent, EverySymbolIsDrawnByTheIconTable) {
    QStringList symbols = {QStringLiteral("folder.fill"), QStringLiteral("rectangle.stack.fill"),
                           QStringLiteral("chevron.right")};
    // Relies on the kinds being numbered from 0 without gaps and on unknown being the last; a kind
    // added after it would not be checked.
    for (int i = 0; i <= int(ArtifactType::unknown); ++i) {
        symbols << artifactKindStyle(ArtifactType(i)).symbol;
    }
    const QColor colour(0, 122, 255);
    for (const QString& symbol : symbols) {
        ASSERT_TRUE(IconTable::contains(symbol)) << symbol.toStdString();
        QImage image(48, 48, QImage::Format_ARGB32);
        // A new QImage has undefined contents, so it must be cleared before pixels are counted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        IconTable::paint(&painter, QRectF(0, 0, 48, 48), symbol, colour);
        // Painting has to be finished before the pixels are read.
        painter.end();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                // Skips the faint pixels at smoothed edges and counts the nearly opaque ones.
                // Their blue must be within 2 of 255, so 253 passes, which shows that the
                // requested colour was used.
                if (px.alpha() > 200) {
                    ++ink;
                    EXPECT_LE(std::abs(px.blue() - colour.blue()), 2) << symbol.toStdString();
                }
            }
        }
        // At least 61 of the 2304 pixels must be solid, so a symbol that is listed but draws next
        // to nothing fails.
        EXPECT_GT(ink, 60) << symbol.toStdString();
    }
}

// The title is drawn whole: an underscore under the font's descent still
// shows, so "big_dump.json" never reads as "big dump.json".
TEST(ArtifactListRow, TitleIsDrawnWholeUnderscoreIncluded) {
    const auto picture = [](const char* title) {
        ArtifactRowContent content = ArtifactRowContent::make(bare("a", ArtifactType::json), moment());
        // Replaced after make, so both pictures share the symbol, label and age and differ in the
        // title alone.
        content.title = QString::fromLatin1(title);
        content.pathLine.reset();
        const ArtifactListRow row(content);
        // The image is just as high as the row asks to be, so anything painted below that height
        // is lost, as it would be in a list.
        QImage image(480, row.height(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        row.paint(&painter, image.rect());
        return image;
    };
    // QImage compares contents here, not identity, so one differing pixel is enough.
    EXPECT_NE(picture("big_dump.json"), picture("big dump.json"));
}
