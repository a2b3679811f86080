#include "artifacts/ArtifactGroupList.h"

#include "core/MinuteTicker.h"
#include "widgets/FocusFrame.h"
#include "widgets/ListKeyboard.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "artifacts/ArtifactListRow.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace {
constexpr int kCardGap = 12;    // between workspace cards
constexpr int kCardPadding = 8; // above and below a card's stack
constexpr int kCardRadius = 16;
constexpr int kRowInset = 16;    // artifact rows on the leading side
constexpr int kRowGap = 4;       // above and below each artifact card
constexpr int kSectionBelow = 8; // under a session's last row

using Kind = ArtifactGroupModel::NodeKind;

QFont workspaceFont() {
    return ThemeManager::font(TextStyle::headline, QFont::DemiBold);
}
QFont sessionTitleFont() {
    return ThemeManager::font(TextStyle::subheadline, QFont::DemiBold);
}
QFont sessionCaptionFont() {
    return ThemeManager::font(TextStyle::caption2);
}

// The chevron points right while collapsed and down while expanded.
void paintChevron(QPainter* p, const QRect& area, bool expanded) {
    const int size = 10;
    const QPointF centre(area.right() - size / 2.0, area.center().y() + 0.5);
    p->save();
    p->translate(centre);
    if (expanded) {
        p->rotate(90);
    }
    IconTable::paint(p, QRectF(-size / 2.0, -size / 2.0, size, size), QStringLiteral("chevron.right"),
                     ThemeColors::textTertiary.current());
    p->restore();
}

// The keyboard's current row: an accent frame inside its band.
void paintFocus(QPainter* p, const QRect& band, const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_HasFocus)) {
        return;
    }
    FocusFrame::paint(p, QRectF(band).adjusted(2, 2, -2, -2), 6);
}

// Part of the rounded card behind a workspace's rows: the row's own band of
// it, with the top corners on the heading and the bottom ones on the card's
// last visible row.
void paintCardBand(QPainter* p, const QRect& band, bool top, bool bottom) {
    const QRectF r = QRectF(band).adjusted(0, top ? 0 : -kCardRadius, 0, bottom ? 0 : kCardRadius);
    QPainterPath shape;
    shape.addRoundedRect(r, kCardRadius, kCardRadius);
    p->save();
    p->setClipRect(band);
    p->setRenderHint(QPainter::Antialiasing);
    p->fillPath(shape, ThemeColors::surface.withOpacity(0.3).current());
    p->restore();
}
} // namespace

namespace WorkspaceArtifactGroupView {

int headingHeight(bool first) {
    return (first ? 0 : kCardGap) + kCardPadding + std::max(QFontMetrics(workspaceFont()).height(), 18) + 4 +
           kCardPadding;
}

void paintHeading(QPainter* p, const QRect& row, bool first, const QString& workspaceName, bool expanded) {
    const QRect content = row.adjusted(4, (first ? 0 : kCardGap) + kCardPadding, -4 - 8, -kCardPadding - 4);
    const int icon = 16;
    IconTable::paint(p, QRectF(content.left(), content.center().y() - icon / 2.0 + 0.5, icon, icon),
                     QStringLiteral("folder.fill"), ThemeColors::accent.current());
    const QFont font = workspaceFont();
    const int textLeft = content.left() + icon + 8;
    const int textWidth = std::max(0, content.right() - 10 - 8 - textLeft);
    p->setFont(font);
    p->setPen(ThemeColors::textPrimary.current());
    p->drawText(QRect(textLeft, content.top(), textWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(font).elidedText(workspaceName, Qt::ElideRight, textWidth));
    paintChevron(p, content, expanded);
}

} // namespace WorkspaceArtifactGroupView

namespace SessionArtifactGroupView {

int headingHeight() {
    return 4 + QFontMetrics(sessionTitleFont()).height() + 2 + QFontMetrics(sessionCaptionFont()).height() +
           4 + kSectionBelow;
}

void paintHeading(QPainter* p, const QRect& row, const QString& title, const QString& caption,
                  bool expanded) {
    const QRect content = row.adjusted(4 + 8, 4, -4 - 8, -4 - kSectionBelow);
    const int icon = 16;
    IconTable::paint(p, QRectF(content.left(), content.center().y() - icon / 2.0 + 0.5, icon, icon),
                     QStringLiteral("rectangle.stack.fill"), ThemeColors::accentSecondary.current());
    const int textLeft = content.left() + icon + 8;
    const int textWidth = std::max(0, content.right() - 10 - 8 - textLeft);
    const QFont titleFont = sessionTitleFont();
    const QFont captionFont = sessionCaptionFont();
    const QFontMetrics tm(titleFont);
    const QFontMetrics cm(captionFont);
    p->setFont(titleFont);
    p->setPen(ThemeColors::textPrimary.current());
    p->drawText(QRect(textLeft, content.top(), textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                tm.elidedText(title, Qt::ElideRight, textWidth));
    p->setFont(captionFont);
    p->setPen(ThemeColors::textTertiary.current());
    p->drawText(QRect(textLeft, content.top() + tm.height() + 2, textWidth, cm.height()),
                Qt::AlignLeft | Qt::AlignVCenter, cm.elidedText(caption, Qt::ElideRight, textWidth));
    paintChevron(p, content, expanded);
}

} // namespace SessionArtifactGroupView

ArtifactGroupDelegate::ArtifactGroupDelegate(QTreeView* view) : QStyledItemDelegate(view), m_view(view) {}

QRect ArtifactGroupDelegate::artifactCardRect(const QRect& item, bool lastInSession) {
    return item.adjusted(kRowInset, kRowGap, -4, -kRowGap - (lastInSession ? kSectionBelow : 0));
}

bool ArtifactGroupDelegate::isLastInCard(const QModelIndex& index) const {
    const QModelIndex below = m_view->indexBelow(index);
    return !below.isValid() || ArtifactGroupModel::kindOf(below) == Kind::workspace;
}

const ArtifactGroupDelegate::Heights& ArtifactGroupDelegate::heights() const {
    if (!m_heights) {
        m_heights = Heights{WorkspaceArtifactGroupView::headingHeight(true),
                            WorkspaceArtifactGroupView::headingHeight(false),
                            SessionArtifactGroupView::headingHeight(), ArtifactListRow::heightFor(false),
                            ArtifactListRow::heightFor(true)};
    }
    return *m_heights;
}

QSize ArtifactGroupDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ArtifactGroupModel*>(index.model());
    if (!model) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    const Heights& h = heights();
    switch (ArtifactGroupModel::kindOf(index)) {
    case Kind::workspace:
        return {0, index.row() == 0 ? h.workspaceFirst : h.workspace};
    case Kind::session:
        return {0, h.session};
    case Kind::artifact:
        break;
    }
    const Artifact* artifact = model->artifactAt(index);
    if (!artifact) {
        return {0, 0};
    }
    // The height depends only on whether there is a path line, not on the time.
    const int row = ArtifactRowContent::hasPathLine(*artifact) ? h.artifactWithPath : h.artifact;
    return {0, row + 2 * kRowGap + (model->isLastInSession(index) ? kSectionBelow : 0)};
}

void ArtifactGroupDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const auto* model = qobject_cast<const ArtifactGroupModel*>(index.model());
    if (!model) {
        return;
    }
    // The tree's indentation is off: every level spans the whole width.
    const QRect band(0, option.rect.top(), m_view->viewport()->width(), option.rect.height());
    const Kind kind = ArtifactGroupModel::kindOf(index);
    const bool expanded = m_view->isExpanded(index);
    if (kind == Kind::workspace) {
        const bool first = index.row() == 0;
        const QRect card = band.adjusted(0, first ? 0 : kCardGap, 0, 0);
        const bool open = expanded && model->rowCount(index) > 0;
        paintCardBand(p, card, true, !open);
        WorkspaceArtifactGroupView::paintHeading(p, band, first, index.data(Qt::DisplayRole).toString(),
                                                 expanded);
        paintFocus(p, band, option);
        return;
    }
    paintCardBand(p, band, false, isLastInCard(index));
    if (kind == Kind::session) {
        SessionArtifactGroupView::paintHeading(p, band, index.data(Qt::DisplayRole).toString(),
                                               index.data(ArtifactGroupModel::CaptionRole).toString(),
                                               expanded);
        paintFocus(p, band, option);
        return;
    }
    if (const Artifact* artifact = model->artifactAt(index)) {
        const ArtifactListRow row(ArtifactRowContent::make(*artifact, QDateTime::currentDateTimeUtc()));
        row.paint(p, artifactCardRect(band, model->isLastInSession(index)));
    }
    paintFocus(p, band, option);
}

ArtifactGroupList::ArtifactGroupList(ArtifactSelection* selection, QWidget* parent)
    : QTreeView(parent), m_model(new ArtifactGroupModel(this)), m_delegate(new ArtifactGroupDelegate(this)),
      m_selection(selection) {
    setModel(m_model);
    setItemDelegate(m_delegate);
    header()->hide();
    setIndentation(0);
    setRootIsDecorated(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setAnimated(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QTreeView::clicked, this, &ArtifactGroupList::activate);
    // Arrows walk the rows, Return opens an artifact or folds a heading.
    ListKeyboard::install(this, [this](const QModelIndex& index) { activate(index); }, {});
    // The ages ("5 min ago") move on with the shared minute tick.
    connect(&MinuteTicker::shared(), &MinuteTicker::tick, viewport(), qOverload<>(&QWidget::update));
}

void ArtifactGroupList::doItemsLayout() {
    m_delegate->forgetMeasures();
    QTreeView::doItemsLayout();
}

void ArtifactGroupList::setAnimationsEnabled(bool enabled) {
    setAnimated(enabled);
}

void ArtifactGroupList::setGroups(std::vector<WorkspaceArtifactGroup> groups) {
    m_model->setGroups(std::move(groups));
    applyExpansion();
}

void ArtifactGroupList::applyExpansion() {
    // Forget groups that are gone: one that comes back is new and starts expanded.
    QSet<QString> workspaces;
    QSet<QString> sessions;
    for (int w = 0; w < m_model->rowCount(); ++w) {
        const QModelIndex workspace = m_model->index(w, 0);
        const QString key = workspace.data(ArtifactGroupModel::GroupKeyRole).toString();
        for (int s = 0; s < m_model->rowCount(workspace); ++s) {
            const QModelIndex session = m_model->index(s, 0, workspace);
            const QString sessionKey = session.data(ArtifactGroupModel::GroupKeyRole).toString();
            if (m_collapsedSessions.contains(sessionKey)) {
                sessions.insert(sessionKey);
            }
            setExpanded(session, !m_collapsedSessions.contains(sessionKey));
        }
        if (m_collapsedWorkspaces.contains(key)) {
            workspaces.insert(key);
        }
        setExpanded(workspace, !m_collapsedWorkspaces.contains(key));
    }
    m_collapsedWorkspaces = workspaces;
    m_collapsedSessions = sessions;
}

void ArtifactGroupList::toggle(const QModelIndex& heading) {
    const Kind kind = ArtifactGroupModel::kindOf(heading);
    if (kind == Kind::artifact || heading.model() != m_model) {
        return;
    }
    const QString key = heading.data(ArtifactGroupModel::GroupKeyRole).toString();
    const bool expand = !isExpanded(heading);
    if (kind == Kind::session) {
        if (expand) {
            m_collapsedSessions.remove(key);
        } else {
            m_collapsedSessions.insert(key);
        }
        setExpanded(heading, expand);
        return;
    }
    if (expand) {
        m_collapsedWorkspaces.remove(key);
    } else {
        m_collapsedWorkspaces.insert(key);
        // Collapsing a card drops its sections' states: they come back expanded.
        for (int s = 0; s < m_model->rowCount(heading); ++s) {
            const QModelIndex session = m_model->index(s, 0, heading);
            m_collapsedSessions.remove(session.data(ArtifactGroupModel::GroupKeyRole).toString());
            setExpanded(session, true);
        }
    }
    setExpanded(heading, expand);
}

void ArtifactGroupList::activate(const QModelIndex& index) {
    if (!index.isValid() || index.model() != m_model) {
        return;
    }
    if (ArtifactGroupModel::kindOf(index) != Kind::artifact) {
        toggle(index);
        return;
    }
    if (const Artifact* artifact = m_model->artifactAt(index); artifact && m_selection) {
        m_selection->select(*artifact);
    }
}
