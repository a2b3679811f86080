#include "skills/SkillRowDelegate.h"

#include "skills/SkillListModel.h"
#include "skills/SkillsHubRules.h"
#include "widgets/FocusFrame.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolTip>

#include <climits>
#include <cmath>

namespace {
// The card's inset, line spacing and the gaps inside its lines.
constexpr int kInsetX = 12;
constexpr int kInsetY = 8;
constexpr int kLineSpacing = 4;
constexpr int kItemSpacing = 6;
constexpr int kDetailsTop = 4;
constexpr int kPathTop = 2;
constexpr double kCardRadius = 8;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QColor faint(const AdaptiveColor& color, double opacity) {
    QColor c = color.current();
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

const SkillDefinition* skillOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const SkillListModel*>(index.model());
    return model ? model->skillAt(index.row()) : nullptr;
}

// A rectangle of `size` at `left`, centred vertically in the line at `top`.
QRect centredIn(int left, int top, int lineHeight, QSize size) {
    return {left, top + (lineHeight - size.height()) / 2, size.width(), size.height()};
}
} // namespace

QSize skillChipSize(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text) + 12, metrics.height() + 4};
}

void paintSkillChip(QPainter* painter, const QRect& rect, const QString& text, const QFont& font,
                    const QColor& textColor, const QColor& fill) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), 4, 4);
    painter->fillPath(path, fill);
    painter->setPen(textColor);
    painter->setFont(font);
    painter->drawText(rect.adjusted(6, 2, -6, -2), Qt::AlignCenter, text);
    painter->restore();
}

SkillRowFonts SkillRowFonts::current() {
    return {ThemeManager::font(TextStyle::headline, QFont::DemiBold),
            ThemeManager::font(TextStyle::caption),
            ThemeManager::font(TextStyle::subheadline),
            ThemeManager::font(TextStyle::caption, QFont::Normal, true),
            ThemeManager::font(TextStyle::caption),
            ThemeManager::font(TextStyle::caption2)};
}

SkillRowGeometry SkillRowGeometry::of(const SkillDefinition& skill, const QRect& card, QSize switchSize,
                                      const SkillRowFonts& fonts) {
    SkillRowGeometry g;
    const QRect content = card.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    int y = content.top();

    // Header: name, badge, flexible space, switch; all centred on one line.
    const QFontMetrics nameMetrics(fonts.name);
    QSize badge;
    if (const auto status = skills::statusBadge(skill.status)) {
        badge = skillChipSize(qs(status->text), fonts.badge);
    }
    const int header = std::max({nameMetrics.height(), badge.height(), switchSize.height()});
    g.enableSwitch = centredIn(content.right() + 1 - switchSize.width(), y, header, switchSize);
    const int badgeRoom = badge.isEmpty() ? 0 : badge.width() + kItemSpacing;
    const int nameRoom = std::max(0, g.enableSwitch.left() - kItemSpacing - content.left() - badgeRoom);
    // Rounded up: the elision measures the name's fractional width.
    const int nameWidth =
        std::min(static_cast<int>(std::ceil(QFontMetricsF(fonts.name).horizontalAdvance(qs(skill.name)))) + 1,
                 nameRoom);
    g.name = QRect(content.left(), y, nameWidth, header);
    if (!badge.isEmpty()) {
        g.badge = centredIn(g.name.right() + 1 + kItemSpacing, y, header, badge);
    }
    y += header;

    if (skill.description) {
        y += kLineSpacing;
        const int wrapped = descriptionHeight(qs(*skill.description), card.width(), fonts);
        g.description = QRect(content.left(), y, content.width(), wrapped);
        y += wrapped;
    }

    y += kLineSpacing + kDetailsTop;
    const QSize slash = skill.slashCommand ? skillChipSize(qs(*skill.slashCommand), fonts.slash) : QSize();
    const QSize runtime =
        skillChipSize(QString::fromUtf8(skills::runtimeLabel(skill.runtimeKind)), fonts.runtime);
    const int details = std::max(slash.height(), runtime.height());
    int x = content.left();
    if (!slash.isEmpty()) {
        g.slashChip = centredIn(x, y, details, slash);
        x += slash.width() + kItemSpacing;
    }
    g.runtimeChip = centredIn(x, y, details, runtime);
    y += details;

    y += kLineSpacing + kPathTop;
    const int pathHeight = QFontMetrics(fonts.path).height();
    g.path = QRect(content.left(), y, content.width(), pathHeight);
    y += pathHeight;

    g.height = y + kInsetY - card.top();
    return g;
}

int SkillRowGeometry::descriptionHeight(const QString& description, int cardWidth,
                                        const SkillRowFonts& fonts) {
    const int width = std::max(0, cardWidth - 2 * kInsetX);
    return QFontMetrics(fonts.description)
        .boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap, description)
        .height();
}

int SkillRowGeometry::heightOf(const SkillDefinition& skill, int descriptionHeight, QSize switchSize,
                               const SkillRowFonts& fonts) {
    // A chip is its text's line and 2 above and below.
    const auto chip = [](const QFont& font) { return QFontMetrics(font).height() + 4; };
    const int header =
        std::max({QFontMetrics(fonts.name).height(),
                  skills::statusBadge(skill.status) ? chip(fonts.badge) : 0, switchSize.height()});
    const int details = std::max(skill.slashCommand ? chip(fonts.slash) : 0, chip(fonts.runtime));
    return kInsetY + header + (skill.description ? kLineSpacing + descriptionHeight : 0) + kLineSpacing +
           kDetailsTop + details + kLineSpacing + kPathTop + QFontMetrics(fonts.path).height() + kInsetY;
}

SkillRowDelegate::SkillRowDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {
    m_switchProbe.setAttribute(Qt::WA_DontShowOnScreen);
}

const SkillRowFonts& SkillRowDelegate::fonts() const {
    if (!m_fonts) {
        m_fonts = SkillRowFonts::current();
    }
    return *m_fonts;
}

QSize SkillRowDelegate::switchSize() const {
    return m_switchProbe.sizeHint();
}

int SkillRowDelegate::rowWidth() const {
    // A vertical list's rows span the viewport inside its spacing.
    return std::max(0, m_view->viewport()->width() - 2 * m_view->spacing());
}

QSize SkillRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SkillListModel*>(index.model());
    const SkillDefinition* skill = model ? model->skillAt(index.row()) : nullptr;
    if (!skill) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    const int width = rowWidth();
    if (width != m_heightsWidth) {
        m_heightsWidth = width;
        m_heightsRevision = model->listRevision();
        m_heights.assign(model->skills().size(), -1);
        m_descriptionHeights.clear();
        m_fonts.reset();
    } else if (model->listRevision() != m_heightsRevision) {
        m_heightsRevision = model->listRevision();
        m_heights.assign(model->skills().size(), -1);
    }
    int& height = m_heights[static_cast<std::size_t>(model->skillPosition(index.row()))];
    if (height < 0) {
        int wrapped = 0;
        if (const skills::FilterKey* key = model->keyAt(index.row()); key && key->description) {
            const auto known = m_descriptionHeights.constFind(*key->description);
            wrapped = known != m_descriptionHeights.cend()
                          ? *known
                          : *m_descriptionHeights.insert(
                                *key->description,
                                SkillRowGeometry::descriptionHeight(*key->description, width, fonts()));
        }
        height = SkillRowGeometry::heightOf(*skill, wrapped, switchSize(), fonts());
    }
    return {width, height};
}

void SkillRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const SkillDefinition* skill = skillOf(index);
    if (!skill) {
        return;
    }
    const QRect card = option.rect;
    const SkillRowFonts& f = fonts();
    const SkillRowGeometry g = SkillRowGeometry::of(*skill, card, switchSize(), f);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), kCardRadius, kCardRadius);
    p->fillPath(shape, ThemeColors::surface.current());
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's current row.
        FocusFrame::paint(p, QRectF(card).adjusted(1, 1, -1, -1), kCardRadius - 1);
    }

    p->setFont(f.name);
    p->setPen(ThemeColors::textPrimary.current());
    p->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(f.name).elidedText(qs(skill->name), Qt::ElideRight, g.name.width()));
    if (const auto status = skills::statusBadge(skill->status); status && !g.badge.isEmpty()) {
        const AdaptiveColor& tone =
            status->tone == skills::BadgeTone::error ? ThemeColors::error : ThemeColors::warning;
        paintSkillChip(p, g.badge, qs(status->text), f.badge, tone.current(), faint(tone, 0.2));
    }

    QStyleOptionButton box;
    box.initFrom(&m_switchProbe);
    box.rect = g.enableSwitch;
    box.state = QStyle::State_Enabled | (skill->isEnabled ? QStyle::State_On : QStyle::State_Off);
    if (option.state & QStyle::State_Active) {
        box.state |= QStyle::State_Active;
    }
    m_switchProbe.style()->drawControl(QStyle::CE_CheckBox, &box, p, &m_switchProbe);

    if (skill->description) {
        p->setFont(f.description);
        p->setPen(ThemeColors::textSecondary.current());
        p->drawText(g.description, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, qs(*skill->description));
    }
    if (skill->slashCommand) {
        paintSkillChip(p, g.slashChip, qs(*skill->slashCommand), f.slash, ThemeColors::accent.current(),
                       faint(ThemeColors::accent, 0.1));
    }
    paintSkillChip(p, g.runtimeChip, QString::fromUtf8(skills::runtimeLabel(skill->runtimeKind)), f.runtime,
                   ThemeColors::textPrimary.current(), ThemeColors::surfaceElevated.current());

    // A folder path keeps both ends readable: cut in the middle.
    p->setFont(f.path);
    p->setPen(ThemeColors::textSecondary.current());
    p->drawText(g.path, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(f.path).elidedText(qs(skill->path), Qt::ElideMiddle, g.path.width()));
    p->restore();
}

QRect SkillRowDelegate::switchRect(const QModelIndex& index) const {
    const SkillDefinition* skill = skillOf(index);
    if (!skill) {
        return {};
    }
    return SkillRowGeometry::of(*skill, m_view->visualRect(index), switchSize(), fonts()).enableSwitch;
}

bool SkillRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    const SkillDefinition* skill = skillOf(index);
    if (!skill) {
        return false;
    }
    const auto flip = [&] {
        model->setData(index, int(skill->isEnabled ? Qt::Unchecked : Qt::Checked), Qt::CheckStateRole);
    };
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect box = SkillRowGeometry::of(*skill, option.rect, switchSize(), fonts()).enableSwitch;
        if (mouse->button() != Qt::LeftButton || !box.contains(mouse->position().toPoint())) {
            return false;
        }
        // A double click is two flips: its second press arrives as the double click.
        if (event->type() == QEvent::MouseButtonRelease) {
            flip();
        }
        return true;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) &&
            key->modifiers() == Qt::NoModifier) {
            flip();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool SkillRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    const SkillDefinition* skill = skillOf(index);
    if (!skill || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const SkillRowGeometry g = SkillRowGeometry::of(*skill, option.rect, switchSize(), fonts());
    QString tip;
    if (g.enableSwitch.contains(event->pos())) {
        tip = index.data(Qt::AccessibleDescriptionRole).toString();
    } else if (g.path.contains(event->pos())) {
        tip = qs(skill->path);
    }
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        // Names and paths come from the gateway: shown as written, never as markup.
        QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNoWrap), view);
    }
    return true;
}
