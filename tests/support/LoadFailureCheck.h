#pragma once

// What every page must show after a failed load: its failure state (an
// EmptyStateView named `failedName`) with the error's text and a "Retry"
// button, and none of its empty texts anywhere on screen. Header-only.

#include "widgets/EmptyStateView.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace testsupport {

// The failure state named `failedName` under `page`, when it is on screen.
inline EmptyStateView* shownFailureState(QWidget& page, const QString& failedName) {
    auto* state = page.findChild<EmptyStateView*>(failedName);
    return state && state->isVisible() ? state : nullptr;
}

// Labels on screen whose text contains any of `texts`.
inline QStringList visibleTextsAmong(QWidget& page, const QStringList& texts) {
    QStringList out;
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisible()) {
            continue;
        }
        for (const QString& text : texts) {
            if (label->text().contains(text)) {
                out << label->text();
            }
        }
    }
    return out;
}

// The failure state shows `errorText` as plain text and offers "Retry"; no empty text shows.
inline void expectFailureInsteadOfEmpty(QWidget& page, const QString& failedName, const QString& errorText,
                                        const QStringList& emptyTexts) {
    EmptyStateView* state = shownFailureState(page, failedName);
    ASSERT_NE(state, nullptr) << failedName.toStdString() << " is not shown";
    EXPECT_EQ(state->descriptionLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(state->descriptionLabel()->text().contains(errorText))
        << state->descriptionLabel()->text().toStdString();
    ASSERT_NE(state->actionButton(), nullptr);
    EXPECT_EQ(state->actionButton()->text(), "Retry");
    EXPECT_TRUE(state->actionButton()->isVisible());
    EXPECT_EQ(visibleTextsAmong(page, emptyTexts), QStringList());
}

} // namespace testsupport
