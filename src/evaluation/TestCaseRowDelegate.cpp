#include "evaluation/TestCaseRowDelegate.h"

#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "evaluation/TestCaseListModel.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kPadV = 4;
constexpr int kPadH = 8;
constexpr int kSpacing = 8;

QFont sectionFont() {
    return ThemeManager::font(TextStyle::subheadline, QFont::DemiBold);
}
QFont keyFont() {
    return ThemeManager::font(TextStyle::caption, QFont::Bold);
}
QFont valueFont() {
    return ThemeManager::font(TextStyle::caption);
}

QString oneLine(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\n'), QChar(0x21B5));
    return out;
}
} // namespace

QSize TestCaseRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int section = QFontMetrics(sectionFont()).height();
    const int line = QFontMetrics(valueFont()).height();
    const int variables =
        static_cast<int>(index.data(TestCaseListModel::VariablesRole).toStringList().size() / 2);
    int height = kPadV + section + variables * (kSpacing + line);
    if (!index.data(TestCaseListModel::ExpectedOutputRole).isNull()) {
        height += kSpacing + 4 + section + kSpacing + line;
    }
    return {option.rect.width(), height + kPadV + 2};
}

void TestCaseRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    painter->save();
    if (option.state & QStyle::State_Selected) {
        QColor fill = ThemeColors::accent.current();
        fill.setAlphaF(0.15F);
        painter->fillRect(option.rect, fill);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(ThemeColors::accent.withOpacity(0.6).current(), 2));
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
    }
    const QColor primary = ThemeColors::textPrimary.current();
    const QColor secondary = ThemeColors::textSecondary.current();
    const QRect area = option.rect.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    int y = area.top();

    const auto section = [&](const QString& title) {
        painter->setFont(sectionFont());
        painter->setPen(primary);
        const int h = QFontMetrics(sectionFont()).height();
        painter->drawText(QRect(area.left(), y, area.width(), h), Qt::AlignLeft | Qt::AlignVCenter, title);
        y += h;
    };

    section(tr("Variables"));
    const QStringList vars = index.data(TestCaseListModel::VariablesRole).toStringList();
    const int line = QFontMetrics(valueFont()).height();
    const int valueLeft = area.left() + kKeyWidth + 6;
    const QFontMetrics valueMetrics(valueFont());
    const QFontMetrics keyMetrics(keyFont());
    for (int i = 0; i + 1 < vars.size(); i += 2) {
        y += kSpacing;
        painter->setFont(keyFont());
        painter->setPen(primary);
        painter->drawText(QRect(area.left(), y, kKeyWidth, line), Qt::AlignRight | Qt::AlignVCenter,
                          keyMetrics.elidedText(vars[i] + QLatin1Char(':'), Qt::ElideRight, kKeyWidth));
        painter->setFont(valueFont());
        painter->setPen(secondary);
        const int width = area.right() - valueLeft;
        painter->drawText(QRect(valueLeft, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                          valueMetrics.elidedText(oneLine(vars[i + 1]), Qt::ElideRight, width));
        y += line;
    }
    const QVariant expected = index.data(TestCaseListModel::ExpectedOutputRole);
    if (!expected.isNull()) {
        y += kSpacing + 4;
        section(tr("Expected Output"));
        y += kSpacing;
        painter->setFont(valueFont());
        painter->setPen(secondary);
        painter->drawText(
            QRect(area.left(), y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
            valueMetrics.elidedText(oneLine(expected.toString()), Qt::ElideRight, area.width()));
    }
    QColor rule = ThemeColors::divider.current();
    painter->setPen(rule);
    painter->drawLine(option.rect.left() + kPadH, option.rect.bottom(), option.rect.right() - kPadH,
                      option.rect.bottom());
    painter->restore();
}
