// The settings card: header texts, the optional subtitle, content ownership.

#include "settings/SettingsCard.h"

#include <QLabel>
#include <QPointer>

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

} // namespace
