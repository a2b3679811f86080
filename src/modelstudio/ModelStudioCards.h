#pragma once

// The Model Studio's two card kinds, drawn into adaptive card grids: the
// provider card and the model card, their list models, and the hover fade
// of their borders. Every text and visibility comes from ModelStudioRules.

#include "widgets/AdaptiveCardGrid.h"
#include "providers/ProviderModels.h"
#include "runtime/RuntimeState.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

// A list of documents for a card grid; the delegate reads the rows directly.
template <class T> class CardListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    // Painted cards have no text of their own: the accessible text names the card.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::AccessibleTextRole && m_label && index.isValid() && index.row() < rowCount()) {
            return m_label(row(index.row()));
        }
        return {};
    }
    void setAccessibleLabel(std::function<QString(const T&)> label) { m_label = std::move(label); }
    const T& row(int i) const { return m_rows[std::size_t(i)]; }
    const std::vector<T>& rows() const { return m_rows; }
    // Resets only when the rows differ, so an unchanged publication costs one comparison.
    bool setRows(std::vector<T> rows) {
        if (rows == m_rows) {
            return false;
        }
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return true;
    }

private:
    std::vector<T> m_rows;
    std::function<QString(const T&)> m_label;
};

using ProviderCardModel = CardListModel<ProviderDTO>;
using ModelCardModel = CardListModel<ModelDTO>;

// Fades a card's border to the accent colour while the pointer rests on it:
// 0.2 s, ease in and out, both ways.
class CardHoverFader : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;
    explicit CardHoverFader(AdaptiveCardGrid* grid);
    // 0 (not hovered) to 1 (hovered) for the card in `row`.
    double level(int row) const;
    int hoveredRow() const { return m_hovered; }
    void setHoveredRow(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Fade {
        double from = 0;
        double to = 0;
        qint64 startMs = 0;
    };
    double levelOf(const Fade& fade) const;
    void tick();

    QPointer<AdaptiveCardGrid> m_grid;
    int m_hovered = -1;
    std::map<int, Fade> m_fades;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

// The card geometry, shared by painting and hit-testing.
namespace ModelStudioCardLayout {
constexpr int kPadding = 16;
constexpr int kButton = 24;
int providerCardHeight();
int modelCardHeight();
} // namespace ModelStudioCardLayout

class ProviderCardDelegate : public AdaptiveCardDelegate {
    Q_OBJECT
public:
    ProviderCardDelegate(AdaptiveCardGrid* grid, std::function<RuntimeNodeRole()> role);

    // While the provider form cannot be opened, "edit" is drawn dimmed and its
    // tooltip says so.
    void setEditAvailable(bool available) { m_editAvailable = available; }
    bool editAvailable() const { return m_editAvailable; }
    CardHoverFader* fader() const { return m_fader; }

    // Every provider card has the same height, kept until the fonts change.
    int cardHeight(const QModelIndex& index, int width) const override;
    void fontsChanged() override { m_height = -1; }
    void paintCard(QPainter* painter, const QRect& card, const QModelIndex& index,
                   const std::optional<QPoint>& hover) const override;
    Action actionAt(const QRect& card, const QModelIndex& index, const QPoint& pos) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The buttons of the action row, in order, with their rectangles.
    std::vector<Action> actions(const QRect& card, const ProviderDTO& provider) const;
    // The help text (tooltip) of a named button.
    QString helpText(const QString& action) const;
    // The name a named button goes by for accessibility and in the card's menu.
    static QString actionLabel(const QString& action);
    // The symbol drawn on a named button.
    static QString actionIcon(const QString& action);

private:
    std::function<RuntimeNodeRole()> m_role;
    CardHoverFader* m_fader;
    bool m_editAvailable = true;
    mutable int m_height = -1;
};

class ModelCardDelegate : public AdaptiveCardDelegate {
    Q_OBJECT
public:
    ModelCardDelegate(AdaptiveCardGrid* grid, std::function<RuntimeNodeRole()> role);
    CardHoverFader* fader() const { return m_fader; }

    // Every model card has the same height, kept until the fonts change.
    int cardHeight(const QModelIndex& index, int width) const override;
    void fontsChanged() override { m_height = -1; }
    void paintCard(QPainter* painter, const QRect& card, const QModelIndex& index,
                   const std::optional<QPoint>& hover) const override;
    Action actionAt(const QRect& card, const QModelIndex& index, const QPoint& pos) const override;

    std::vector<Action> actions(const QRect& card, const ModelDTO& model) const;

private:
    std::function<RuntimeNodeRole()> m_role;
    CardHoverFader* m_fader;
    mutable int m_height = -1;
};

// A card grid as tall as its cards, for a page that scrolls as a whole:
// only the cards in the visible part of the page are painted.
class StudioCardGrid : public AdaptiveCardGrid {
    Q_OBJECT
public:
    explicit StudioCardGrid(QWidget* parent = nullptr);

protected:
    void updateGeometries() override;
};
