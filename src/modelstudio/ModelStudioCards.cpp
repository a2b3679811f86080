#include "modelstudio/ModelStudioCards.h"

#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "modelstudio/ModelStudioRules.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

using namespace ModelStudioCardLayout;
namespace R = ModelStudioRules;

namespace {
QColor toneColor(R::Tone tone) {
    switch (tone) {
    case R::Tone::success:
        return ThemeColors::success.current();
    case R::Tone::warning:
        return ThemeColors::warning.current();
    case R::Tone::danger:
        return ThemeColors::error.current();
    case R::Tone::secondaryText:
        break;
    }
    return ThemeColors::textSecondary.current();
}

QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QFont styled(TextStyle style, QFont::Weight weight = QFont::Normal) {
    return ThemeManager::font(style, weight);
}

int lineHeight(TextStyle style, QFont::Weight weight = QFont::Normal) {
    return QFontMetrics(styled(style, weight)).height();
}

void drawFrame(QPainter* p, const QRect& card, double hover) {
    const QRectF r = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    p->fillPath(path, ThemeColors::surface.current());
    p->setPen(QPen(blend(ThemeColors::divider.current(), ThemeColors::accent.current(), hover), 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(path);
}

// A rounded box filled with `bg` holding `text`; answers its width.
int drawChip(QPainter* p, QPoint at, const QString& text, const QFont& font, const QColor& fg,
             const QColor& bg, int hPad, int vPad, qreal radius, int maxWidth = 100000) {
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, std::max(0, maxWidth - 2 * hPad));
    const QRect box(at, QSize(fm.horizontalAdvance(shown) + 2 * hPad, fm.height() + 2 * vPad));
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    p->fillPath(path, bg);
    p->setFont(font);
    p->setPen(fg);
    p->drawText(box, Qt::AlignCenter, shown);
    return box.width();
}

void drawButtonFace(QPainter* p, const QRect& r, bool dimmed) {
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    QColor bg = ThemeColors::backgroundSecondary.current();
    if (dimmed) {
        bg.setAlphaF(0.5f);
    }
    p->fillPath(path, bg);
}

QColor dimmedIf(QColor c, bool dimmed) {
    if (dimmed) {
        c.setAlphaF(c.alphaF() * 0.35f);
    }
    return c;
}

void drawDivider(QPainter* p, int x1, int x2, int y) {
    p->fillRect(QRect(x1, y, x2 - x1, 1), ThemeColors::divider.current());
}

int detailRowHeight() {
    return std::max(16, lineHeight(TextStyle::caption));
}

QString syncText(const QString& lastRefreshAt) {
    return QStringLiteral("Last sync: ") + R::formatSyncDate(lastRefreshAt);
}

// At most two lines of `text` in `box`; a cut text ends in an ellipsis.
QString twoLines(const QFontMetrics& fm, const QString& text, const QRect& box) {
    auto fits = [&](const QString& t) {
        return fm.boundingRect(box, Qt::TextWrapAnywhere, t).height() <= box.height();
    };
    if (fits(text)) {
        return text;
    }
    qsizetype lo = 0;
    qsizetype hi = text.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fits(text.left(mid) + QStringLiteral("…"))) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return text.left(lo) + QStringLiteral("…");
}

QString syncButtonText() {
    return QStringLiteral("Refresh Models");
}
} // namespace

// --- Hover fade ----------------------------------------------------------------------------

CardHoverFader::CardHoverFader(AdaptiveCardGrid* grid) : QObject(grid), m_grid(grid) {
    m_clock.start();
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &CardHoverFader::tick);
    grid->viewport()->installEventFilter(this);
}

double CardHoverFader::levelOf(const Fade& fade) const {
    const double t = std::clamp(double(m_clock.elapsed() - fade.startMs) / kDurationMs, 0.0, 1.0);
    return fade.from + (fade.to - fade.from) * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
}

double CardHoverFader::level(int row) const {
    const auto it = m_fades.find(row);
    return it == m_fades.end() ? 0.0 : levelOf(it->second);
}

void CardHoverFader::setHoveredRow(int row) {
    if (row == m_hovered) {
        return;
    }
    const qint64 now = m_clock.elapsed();
    if (m_hovered >= 0) {
        m_fades[m_hovered] = Fade{level(m_hovered), 0.0, now};
    }
    if (row >= 0) {
        m_fades[row] = Fade{level(row), 1.0, now};
    }
    m_hovered = row;
    if (!m_timer.isActive()) {
        m_timer.start();
    }
}

void CardHoverFader::tick() {
    if (!m_grid) {
        m_timer.stop();
        return;
    }
    const qint64 now = m_clock.elapsed();
    for (auto it = m_fades.begin(); it != m_fades.end();) {
        const QModelIndex index = m_grid->model() ? m_grid->model()->index(it->first, 0) : QModelIndex();
        if (index.isValid()) {
            m_grid->viewport()->update(m_grid->cardRect(index));
        }
        const bool done = now - it->second.startMs >= kDurationMs;
        if (done && it->second.to == 0.0) {
            it = m_fades.erase(it);
        } else {
            ++it;
        }
    }
    const bool running = std::any_of(m_fades.begin(), m_fades.end(),
                                     [now](const auto& f) { return now - f.second.startMs < kDurationMs; });
    if (!running) {
        m_timer.stop();
    }
}

bool CardHoverFader::eventFilter(QObject* watched, QEvent* event) {
    // Only the pointer's events reach the grid: while the grid is destroyed,
    // its viewport goes first and still sends others here.
    const bool pointer = event->type() == QEvent::MouseMove || event->type() == QEvent::Leave;
    if (pointer && m_grid && watched == m_grid->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QModelIndex index = m_grid->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            setHoveredRow(index.isValid() ? index.row() : -1);
        } else if (event->type() == QEvent::Leave) {
            setHoveredRow(-1);
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- Geometry --------------------------------------------------------------------------------

int ModelStudioCardLayout::providerCardHeight() {
    const int row = detailRowHeight();
    const int details = 3 * row + 3 * 8 + 4 + 2 * lineHeight(TextStyle::caption);
    return kPadding + 40 + 16 + 1 + 16 + details + 16 + kButton + kPadding;
}

int ModelStudioCardLayout::modelCardHeight() {
    const int title =
        lineHeight(TextStyle::headline, QFont::DemiBold) + 4 + lineHeight(TextStyle::caption) + 4;
    const int badges = lineHeight(TextStyle::caption2, QFont::Medium) + 8;
    const int actions = std::max(20, lineHeight(TextStyle::subheadline));
    return kPadding + title + 16 + badges + 16 + 1 + 16 + actions + kPadding;
}

// --- Provider card -----------------------------------------------------------------------------

ProviderCardDelegate::ProviderCardDelegate(AdaptiveCardGrid* grid, std::function<RuntimeNodeRole()> role)
    : AdaptiveCardDelegate(grid), m_role(std::move(role)), m_fader(new CardHoverFader(grid)) {}

int ProviderCardDelegate::cardHeight(const QModelIndex&, int) const {
    if (m_height < 0) {
        m_height = providerCardHeight();
    }
    return m_height;
}

std::vector<AdaptiveCardDelegate::Action> ProviderCardDelegate::actions(const QRect& card,
                                                                        const ProviderDTO& provider) const {
    std::vector<Action> out;
    const int y = card.bottom() + 1 - kPadding - kButton;
    int x = card.left() + kPadding;
    auto square = [&](const char* name) {
        out.push_back({QString::fromLatin1(name), QRect(x, y, kButton, kButton)});
        x += kButton + 12;
    };
    square("edit");
    square("test");
    const QFontMetrics fm(styled(TextStyle::caption));
    const int syncWidth = 8 + 14 + 4 + fm.horizontalAdvance(syncButtonText()) + 8;
    out.push_back({QStringLiteral("sync"), QRect(x, y, syncWidth, kButton)});
    x += syncWidth + 12;
    if (R::offersPull(provider, m_role ? m_role() : RuntimeNodeRole::client)) {
        square("pull");
    }
    if (R::showsProviderDelete(provider)) {
        out.push_back(
            {QStringLiteral("delete"), QRect(card.right() + 1 - kPadding - kButton, y, kButton, kButton)});
    }
    return out;
}

AdaptiveCardDelegate::Action ProviderCardDelegate::actionAt(const QRect& card, const QModelIndex& index,
                                                            const QPoint& pos) const {
    const auto* model = static_cast<const ProviderCardModel*>(index.model());
    for (const Action& action : actions(card, model->row(index.row()))) {
        if (action.rect.contains(pos)) {
            return action;
        }
    }
    return {};
}

QString ProviderCardDelegate::helpText(const QString& action) const {
    if (action == QLatin1String("edit") && !m_editAvailable) {
        return QStringLiteral("not available in this version");
    }
    return actionLabel(action);
}

namespace {
// A card's actions: the label its button is known by (and its menu item), and its icon.
struct CardAction {
    QLatin1String action;
    const char* label;
    const char* icon;
};
constexpr CardAction kCardActions[] = {
    {QLatin1String("edit"), "Edit Provider", "pencil"},
    {QLatin1String("test"), "Test Connection", "bolt.horizontal"},
    {QLatin1String("sync"), "Sync Models", "arrow.triangle.2.circlepath"},
    {QLatin1String("pull"), "Pull Model", "arrow.down.circle"},
    {QLatin1String("delete"), "Delete Provider", "trash"},
};
const CardAction* cardAction(const QString& action) {
    for (const CardAction& a : kCardActions) {
        if (action == a.action) {
            return &a;
        }
    }
    return nullptr;
}
} // namespace

QString ProviderCardDelegate::actionLabel(const QString& action) {
    const CardAction* a = cardAction(action);
    return a ? QString::fromLatin1(a->label) : QString();
}

QString ProviderCardDelegate::actionIcon(const QString& action) {
    const CardAction* a = cardAction(action);
    return a ? QString::fromLatin1(a->icon) : QString();
}

bool ProviderCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const Action action = actionAt(option.rect, index, event->pos());
        if (!action.name.isEmpty()) {
            QToolTip::showText(event->globalPos(), helpText(action.name), view, action.rect);
            return true;
        }
    }
    return AdaptiveCardDelegate::helpEvent(event, view, option, index);
}

void ProviderCardDelegate::paintCard(QPainter* p, const QRect& card, const QModelIndex& index,
                                     const std::optional<QPoint>&) const {
    const ProviderDTO& provider = static_cast<const ProviderCardModel*>(index.model())->row(index.row());
    drawFrame(p, card, m_fader->level(index.row()));
    const int left = card.left() + kPadding;
    const int right = card.right() + 1 - kPadding;
    int y = card.top() + kPadding;

    // Header: icon tile, name and kind chip, status and managed badges.
    const R::IconTile tile = R::iconTile(QString::fromStdString(provider.name));
    const QRect tileRect(left, y, 40, 40);
    QColor tileBg;
    QColor tileFg;
    switch (tile.style) {
    case R::TileStyle::inverse:
        tileBg = ThemeColors::textPrimary.current();
        tileFg = ThemeColors::background.current();
        break;
    case R::TileStyle::accent:
        tileBg = ThemeColors::accent.withOpacity(0.1).current();
        tileFg = ThemeColors::accent.current();
        break;
    case R::TileStyle::warning:
        tileBg = ThemeColors::warning.withOpacity(0.1).current();
        tileFg = ThemeColors::warning.current();
        break;
    case R::TileStyle::neutral:
        tileBg = ThemeColors::backgroundSecondary.current();
        tileFg = ThemeColors::textSecondary.current();
        break;
    }
    QPainterPath tilePath;
    tilePath.addRoundedRect(tileRect, 8, 8);
    p->fillPath(tilePath, tileBg);
    if (!tile.letter.isEmpty()) {
        QFont f = styled(TextStyle::body, QFont::Bold);
        f.setPixelSize(20);
        if (tile.serif) {
            f.setFamily(QStringLiteral("serif"));
            f.setStyleHint(QFont::Serif);
        }
        p->setFont(f);
        p->setPen(tileFg);
        p->drawText(tileRect, Qt::AlignCenter, tile.letter);
    } else {
        IconTable::paint(p, QRectF(tileRect).adjusted(10, 10, -10, -10), tile.symbol, tileFg);
    }

    // Badges on the right, measured first so the name knows its room.
    const QFont caption = styled(TextStyle::caption);
    const QFontMetrics cfm(caption);
    const QString status = R::healthStatusText(provider);
    const int badgeW = 8 + 8 + 6 + cfm.horizontalAdvance(status) + 8;
    const int badgeH = cfm.height() + 8;
    const QRect badge(right - badgeW, y, badgeW, badgeH);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 12, 12);
    p->fillPath(badgePath, ThemeColors::backgroundSecondary.current());
    p->setPen(Qt::NoPen);
    p->setBrush(toneColor(R::healthStatusTone(provider)));
    p->drawEllipse(QRectF(badge.left() + 8, badge.center().y() - 3.5, 8, 8));
    p->setBrush(Qt::NoBrush);
    p->setFont(caption);
    p->setPen(ThemeColors::textSecondary.current());
    p->drawText(QRect(badge.left() + 22, badge.top(), badgeW - 30, badgeH), Qt::AlignVCenter | Qt::AlignLeft,
                status);
    int badgesLeft = badge.left();
    if (const auto managed = R::managedBadge(provider)) {
        const QFont c2 = styled(TextStyle::caption2);
        const QFontMetrics fm2(c2);
        const int w = 12 + 4 + fm2.horizontalAdvance(managed->text);
        const QRect row(right - w, badge.bottom() + 5, w, fm2.height());
        const QColor c = toneColor(managed->tone);
        IconTable::paint(p, QRectF(row.left(), row.center().y() - 6, 12, 12), managed->symbol, c);
        p->setFont(c2);
        p->setPen(c);
        p->drawText(row.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, managed->text);
        badgesLeft = std::min(badgesLeft, row.left());
    }

    const int textLeft = tileRect.right() + 1 + 12;
    const int textRoom = std::max(0, badgesLeft - 12 - textLeft);
    const QFont headline = styled(TextStyle::headline, QFont::DemiBold);
    const QFontMetrics hfm(headline);
    p->setFont(headline);
    p->setPen(ThemeColors::textPrimary.current());
    p->drawText(QRect(textLeft, y, textRoom, hfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                hfm.elidedText(QString::fromStdString(provider.name), Qt::ElideRight, textRoom));
    drawChip(p, QPoint(textLeft, y + hfm.height() + 4), R::kindText(provider.kind), caption,
             ThemeColors::textSecondary.current(), ThemeColors::backgroundSecondary.current(), 6, 2, 4,
             textRoom);

    y += 40 + 16;
    drawDivider(p, left, right, y);
    y += 1 + 16;

    // Details.
    const int rowH = detailRowHeight();
    auto detail = [&](const QString& symbol, const QString& text) {
        const QColor c = ThemeColors::textSecondary.current();
        IconTable::paint(p, QRectF(left + 1, y + (rowH - 14) / 2.0, 14, 14), symbol, c);
        p->setFont(caption);
        p->setPen(c);
        const int room = right - (left + 24);
        p->drawText(QRect(left + 24, y, room, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                    cfm.elidedText(text, Qt::ElideRight, room));
        y += rowH + 8;
    };
    if (const auto endpoint = R::endpointText(provider)) {
        detail(QStringLiteral("link"), *endpoint);
    }
    detail(QStringLiteral("cube.box"), R::modelCountText(provider));
    if (provider.lastRefreshAt) {
        detail(QStringLiteral("clock"), syncText(QString::fromStdString(*provider.lastRefreshAt)));
    }
    if (const auto error = R::errorLine(provider)) {
        y += 4;
        p->setFont(caption);
        p->setPen(ThemeColors::error.current());
        const QRect box(left, y, right - left, 2 * cfm.height());
        p->drawText(box, Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, twoLines(cfm, *error, box));
    }

    // Action row.
    for (const Action& action : actions(card, provider)) {
        const bool dimmed = action.name == QLatin1String("edit") && !m_editAvailable;
        drawButtonFace(p, action.rect, dimmed);
        const QRectF iconBox(action.rect.left() + 5, action.rect.top() + 5, 14, 14);
        if (action.name == QLatin1String("edit")) {
            IconTable::paint(p, iconBox, actionIcon(action.name),
                             dimmedIf(ThemeColors::textSecondary.current(), dimmed));
        } else if (action.name == QLatin1String("test")) {
            IconTable::paint(p, iconBox, actionIcon(action.name), ThemeColors::accent.current());
        } else if (action.name == QLatin1String("sync")) {
            const QColor accent = ThemeColors::accent.current();
            IconTable::paint(p, QRectF(action.rect.left() + 8, action.rect.top() + 5, 14, 14),
                             actionIcon(action.name), accent);
            p->setFont(caption);
            p->setPen(accent);
            p->drawText(action.rect.adjusted(8 + 14 + 4, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        syncButtonText());
        } else if (action.name == QLatin1String("pull")) {
            IconTable::paint(p, iconBox, actionIcon(action.name), ThemeColors::accent.current());
        } else if (action.name == QLatin1String("delete")) {
            IconTable::paint(p, iconBox, actionIcon(action.name), ThemeColors::error.current());
        }
    }
}

// --- Model card --------------------------------------------------------------------------------

ModelCardDelegate::ModelCardDelegate(AdaptiveCardGrid* grid, std::function<RuntimeNodeRole()> role)
    : AdaptiveCardDelegate(grid), m_role(std::move(role)), m_fader(new CardHoverFader(grid)) {}

int ModelCardDelegate::cardHeight(const QModelIndex&, int) const {
    if (m_height < 0) {
        m_height = modelCardHeight();
    }
    return m_height;
}

std::vector<AdaptiveCardDelegate::Action> ModelCardDelegate::actions(const QRect& card,
                                                                     const ModelDTO& model) const {
    std::vector<Action> out;
    const int h = std::max(20, lineHeight(TextStyle::subheadline));
    const int y = card.bottom() + 1 - kPadding - h;
    const QFontMetrics fm(styled(TextStyle::subheadline));
    out.push_back(
        {QStringLiteral("benchmark"),
         QRect(card.left() + kPadding, y, 16 + 6 + fm.horizontalAdvance(QStringLiteral("Benchmark")), h)});
    if (R::showsModelDelete(model, m_role ? m_role() : RuntimeNodeRole::client)) {
        out.push_back({QStringLiteral("delete"), QRect(card.right() + 1 - kPadding - h, y, h, h)});
    }
    return out;
}

AdaptiveCardDelegate::Action ModelCardDelegate::actionAt(const QRect& card, const QModelIndex& index,
                                                         const QPoint& pos) const {
    const auto* model = static_cast<const ModelCardModel*>(index.model());
    for (const Action& action : actions(card, model->row(index.row()))) {
        if (action.rect.contains(pos)) {
            return action;
        }
    }
    return {};
}

void ModelCardDelegate::paintCard(QPainter* p, const QRect& card, const QModelIndex& index,
                                  const std::optional<QPoint>&) const {
    const ModelDTO& model = static_cast<const ModelCardModel*>(index.model())->row(index.row());
    if (R::isDimmed(model)) {
        p->setOpacity(0.6);
    }
    drawFrame(p, card, m_fader->level(index.row()));
    const int left = card.left() + kPadding;
    const int right = card.right() + 1 - kPadding;
    int y = card.top() + kPadding;

    // Title row: name and fact chips, the kind symbol at the end.
    const int symbolSize = lineHeight(TextStyle::title2);
    IconTable::paint(p, QRectF(right - symbolSize, y + 4, symbolSize, symbolSize), R::modelKindSymbol(model),
                     ThemeColors::accent.current());
    const int room = std::max(0, right - symbolSize - 8 - left);
    const QFont headline = styled(TextStyle::headline, QFont::DemiBold);
    const QFontMetrics hfm(headline);
    p->setFont(headline);
    p->setPen(ThemeColors::textPrimary.current());
    p->drawText(QRect(left, y, room, hfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                hfm.elidedText(QString::fromStdString(model.displayName), Qt::ElideRight, room));
    y += hfm.height() + 4;
    const QFont caption = styled(TextStyle::caption);
    int x = left;
    p->save();
    p->setClipRect(QRect(left, y, room, lineHeight(TextStyle::caption) + 4));
    for (const QString& chip : R::factChips(model)) {
        x += drawChip(p, QPoint(x, y), chip, caption, ThemeColors::textPrimary.current(),
                      ThemeColors::backgroundSecondary.current(), 6, 2, 4) +
             6;
    }
    p->restore();
    y += lineHeight(TextStyle::caption) + 4 + 16;

    // Badge strip: "Unavailable" first, then the capability badges; cut at the card's edge.
    p->save();
    p->setClipRect(QRect(left, y, right - left, lineHeight(TextStyle::caption2, QFont::Medium) + 8));
    x = left;
    if (R::isDimmed(model)) {
        QFont f = styled(TextStyle::caption2, QFont::Bold);
        x += drawChip(p, QPoint(x, y), QStringLiteral("Unavailable"), f, ThemeColors::error.current(),
                      ThemeColors::error.withOpacity(0.2).current(), 8, 4, 4) +
             8;
    }
    const QFont badgeFont = styled(TextStyle::caption2, QFont::Medium);
    for (const std::string& badge : model.capabilityBadges()) {
        if (x > right) {
            break;
        }
        x +=
            drawChip(p, QPoint(x, y), QString::fromStdString(badge), badgeFont, ThemeColors::accent.current(),
                     ThemeColors::accent.withOpacity(0.1).current(), 8, 4, 4) +
            8;
    }
    p->restore();
    y += lineHeight(TextStyle::caption2, QFont::Medium) + 8 + 16;
    drawDivider(p, left, right, y);

    for (const Action& action : actions(card, model)) {
        if (action.name == QLatin1String("benchmark")) {
            const QColor accent = ThemeColors::accent.current();
            IconTable::paint(p, QRectF(action.rect.left(), action.rect.center().y() - 7.5, 16, 16),
                             QStringLiteral("timer"), accent);
            p->setFont(styled(TextStyle::subheadline));
            p->setPen(accent);
            p->drawText(action.rect.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("Benchmark"));
        } else {
            IconTable::paint(p, QRectF(action.rect).adjusted(2, 2, -2, -2), QStringLiteral("trash"),
                             ThemeColors::error.current());
        }
    }
}

// --- Grid ----------------------------------------------------------------------------------------

StudioCardGrid::StudioCardGrid(QWidget* parent) : AdaptiveCardGrid(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StudioCardGrid::updateGeometries() {
    AdaptiveCardGrid::updateGeometries();
    const int height = model() && model()->rowCount() > 0 ? contentsSize().height() : 0;
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
}
