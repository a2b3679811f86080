// The settings card: header texts, the optional subtitle, content ownership.

#include "settings/SettingsCard.h"

#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "app/widgets/AppearanceController.h"
#include "app/widgets/ThemeColors.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SettingsCard, SubtitleShowsOnlyWhenGivenAndContentIsOwned) {
    SettingsCard card(QStringLiteral("Appearance"), QString(), QStringLiteral("paintpalette"));
    card.resize(600, 200);
    card.show();
    auto* subtitle = card.findChild<QLabel*>(QStringLiteral("settingsCardSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_FALSE(subtitle->isVisible());
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("settingsCardTitle"))->text(),
              QStringLiteral("Appearance"));

    card.setSubtitle(QStringLiteral("Switch between Master and Client mode."));
    EXPECT_TRUE(subtitle->isVisible());

    QPointer<QWidget> first = new QLabel(QStringLiteral("first"));
    card.setContent(first);
    EXPECT_EQ(first->parentWidget(), &card);
    EXPECT_TRUE(first->isVisible());
    card.setContent(new QLabel(QStringLiteral("second")));
    EXPECT_TRUE(first.isNull()) << "replaced content is deleted";
    card.setContent(nullptr);
    EXPECT_EQ(card.content(), nullptr);
}

// The lightest pixel of a widget's own drawing, as HSV value (0..255).
int lightestValue(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            best = std::max(best, QColor(image.pixel(x, y)).value());
        }
    }
    return best;
}

TEST(SettingsCard, TextsFollowAChangeOfAppearance) {
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    AppearanceController appearance(prefs, false);
    prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
    appearance.apply();
    {
        QWidget window;
        auto* card = new SettingsCard(QStringLiteral("Node Settings"),
                                      QStringLiteral("Switch between Master and "
                                                     "Client mode."),
                                      QStringLiteral("server.rack"), nullptr, &window);
        window.resize(500, 160);
        card->resize(500, 160);
        window.show();
        QCoreApplication::processEvents();
        // Made in the light appearance, shown in the dark one: the title is
        // drawn in a light colour (the window behind it is dark).
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Dark"));
        appearance.apply();
        QCoreApplication::processEvents();
        auto* title = card->findChild<QLabel*>(QStringLiteral("settingsCardTitle"));
        auto* subtitle = card->findChild<QLabel*>(QStringLiteral("settingsCardSubtitle"));
        EXPECT_GT(lightestValue(title), 200);
        EXPECT_GT(lightestValue(subtitle), 150);
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}

} // namespace
