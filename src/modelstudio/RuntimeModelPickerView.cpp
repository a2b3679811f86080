#include "modelstudio/RuntimeModelPickerView.h"

#include "widgets/AppearanceFollower.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "providers/ProviderKinds.h"
#include "runtime/RuntimeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Rules = RuntimeModelPickerRules::Content;

constexpr int kHeaderHeight = 30;
constexpr int kRowInset = 16;

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

QFont sized(QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont badgeFont() {
    return sized(ThemeManager::font(TextStyle::caption2), 9, QFont::Medium);
}

QFont monoMarkFont() {
    return sized(ThemeManager::monoCaptionFont(), 9, QFont::Medium);
}

// A capsule with text, left-aligned at x; returns its width.
int paintCapsule(QPainter* p, int x, int y, const QString& text, const QFont& font, const QColor& fill,
                 const QColor& fore, int padX, int padY) {
    const QFontMetrics fm(font);
    const QRect box(x, y, fm.horizontalAdvance(text) + 2 * padX, fm.height() + 2 * padY);
    QPainterPath path;
    path.addRoundedRect(QRectF(box), box.height() / 2.0, box.height() / 2.0);
    p->fillPath(path, fill);
    p->setFont(font);
    p->setPen(fore);
    p->drawText(box, Qt::AlignCenter, text);
    return box.width();
}

} // namespace

// --- Delegate -------------------------------------------------------------------

RuntimeModelPickerDelegate::RuntimeModelPickerDelegate(RuntimeModelPickerModel& picker,
                                                       RuntimeModelPickerListModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), m_picker(picker), m_rows(rows) {}

QSize RuntimeModelPickerDelegate::sizeHint(const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    if (m_rows.isHeader(index.row())) {
        return {option.rect.width(), kHeaderHeight};
    }
    // The list asks every row on each layout: the line heights are measured once.
    if (m_lineHeights.empty()) {
        m_lineHeights = {QFontMetrics(ThemeManager::bodyFont()).height(),
                         QFontMetrics(badgeFont()).height() + 4, QFontMetrics(monoMarkFont()).height(),
                         QFontMetrics(ThemeManager::font(TextStyle::caption2)).height()};
    }
    const ModelDTO* model = m_rows.modelAt(index.row());
    int height = 8 + m_lineHeights[0] + 4 + m_lineHeights[2] + 8;
    if (model &&
        ((model->capabilities && !model->capabilities->empty()) || !model->capabilityBadges().empty())) {
        height += m_lineHeights[1] + 4;
    }
    if (model && RuntimeModelPickerRules::reasonLine(*model, m_picker.judgedRuntime())) {
        height += 2 * m_lineHeights[3] + 4;
    }
    return {option.rect.width(), height + 4};
}

void RuntimeModelPickerDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (m_rows.isHeader(index.row())) {
        const QFont caption = ThemeManager::captionFont();
        p->setFont(caption);
        p->setPen(ThemeColors::textTertiary.current());
        const QRect text = r.adjusted(kRowInset, 6, -kRowInset, 0);
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_rows.title(index.row()));
        p->setFont(sized(caption, caption.pixelSize() > 0 ? caption.pixelSize() : 11, QFont::Medium));
        p->drawText(text, Qt::AlignRight | Qt::AlignVCenter,
                    QString::number(index.data(RuntimeModelPickerListModel::SectionCountRole).toULongLong()));
        p->restore();
        return;
    }
    const ModelDTO* model = m_rows.modelAt(index.row());
    if (!model) {
        p->restore();
        return;
    }
    const AgentRuntimeKind judged = m_picker.judgedRuntime();
    const bool compatible = model->isCompatible(judged);
    const bool selected = m_picker.isSelected(*model);
    const QRect card = r.adjusted(8, 2, -8, -2);
    QPainterPath background;
    background.addRoundedRect(QRectF(card), 8, 8);
    p->fillPath(background,
                selected ? ThemeColors::accent.withOpacity(0.08).current() : ThemeColors::surface.current());
    if (option.state & QStyle::State_MouseOver && compatible) {
        p->fillPath(background, ThemeColors::accent.withOpacity(0.05).current());
    }
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(ThemeColors::accent.withOpacity(0.6).current(), 2));
        p->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 7, 7);
    }
    p->setOpacity(compatible ? 1.0 : 0.5);

    // The selection mark.
    const int markSize = 20;
    IconTable::paint(p, QRectF(card.left() + 10, card.center().y() - markSize / 2.0, markSize, markSize),
                     selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                     selected ? ThemeColors::accent.current() : ThemeColors::textTertiary.current());
    const int x0 = card.left() + 10 + markSize + 10;
    const int width = card.right() - 10 - x0;
    int y = card.top() + 6;

    // Name and family tag.
    const QFont body = ThemeManager::bodyFont();
    const QFontMetrics bm(body);
    const QColor tagColor =
        model->family
            ? RuntimeModelPickerRules::familyColor(*model->family).value_or(ThemeColors::accent.current())
            : QColor();
    const QFont tagFont = sized(ThemeManager::font(TextStyle::caption2), 10, QFont::DemiBold);
    const QString tag = model->family
                            ? RuntimeModelPickerRules::capitalised(QString::fromStdString(*model->family))
                            : QString();
    const int tagWidth = model->family ? QFontMetrics(tagFont).horizontalAdvance(tag) + 10 + 6 : 0;
    const QString name = bm.elidedText(QString::fromStdString(model->displayName), Qt::ElideRight,
                                       std::max(40, width - tagWidth));
    p->setFont(body);
    p->setPen(compatible ? ThemeColors::textPrimary.current() : ThemeColors::textTertiary.current());
    p->drawText(QRect(x0, y, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (model->family) {
        const int tx = x0 + bm.horizontalAdvance(name) + 6;
        const int th = QFontMetrics(tagFont).height() + 2;
        paintCapsule(p, tx, y + (bm.height() - th) / 2, tag, tagFont, withAlpha(tagColor, 0.15), tagColor, 5,
                     1);
    }
    y += bm.height() + 4;

    // Capability badges.
    const auto badges = model->capabilityBadges();
    if (!badges.empty()) {
        int x = x0;
        const QFont font = badgeFont();
        for (const std::string& badge : badges) {
            x += paintCapsule(p, x, y, QString::fromStdString(badge), font,
                              ThemeColors::backgroundTertiary.current(), ThemeColors::textSecondary.current(),
                              5, 2) +
                 6;
        }
        y += QFontMetrics(font).height() + 4 + 4;
    }

    // Runtime marks: both runtimes, whatever the judged one.
    {
        int x = x0;
        const QFont font = monoMarkFont();
        const QFontMetrics fm(font);
        for (AgentRuntimeKind runtime : runtimekind::allCases()) {
            const bool supported = model->isCompatible(runtime);
            IconTable::paint(
                p, QRectF(x, y + (fm.height() - 9) / 2.0, 9, 9),
                supported ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle"),
                supported ? ThemeColors::success.current() : withAlpha(ThemeColors::error.current(), 0.6));
            x += 9 + 2;
            const QString label = QString::fromUtf8(runtimekind::shortLabel(runtime));
            p->setFont(font);
            p->setPen(supported ? ThemeColors::textSecondary.current() : ThemeColors::textTertiary.current());
            p->drawText(QRect(x, y, fm.horizontalAdvance(label) + 1, fm.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, label);
            x += fm.horizontalAdvance(label) + 8;
        }
        y += fm.height() + 4;
    }

    // The gateway's reason, on at most two lines.
    if (const auto reason = RuntimeModelPickerRules::reasonLine(*model, judged)) {
        const QFont font = ThemeManager::font(TextStyle::caption2);
        p->setFont(font);
        p->setPen(ThemeColors::warning.current());
        const QFontMetrics fm(font);
        p->drawText(QRect(x0, y, width, 2 * fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                    QString::fromStdString(*reason));
    }
    p->restore();
}

// --- Picker ---------------------------------------------------------------------

RuntimeModelPickerView::RuntimeModelPickerView(RuntimeController& controller, ModelPickerChoice selection,
                                               AgentRuntimeKind selectedRuntime, QWidget* parent)
    : QWidget(parent), m_model(controller, std::move(selection), selectedRuntime), m_rows(m_model) {
    setObjectName(QStringLiteral("runtimeModelPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Filter bar: the chips, then the count.
    auto* filterRow = new QWidget();
    auto* filter = new QHBoxLayout(filterRow);
    filter->setContentsMargins(16, 8, 16, 8);
    filter->setSpacing(8);
    const auto addChip = [&](const QString& title, const QString& symbol,
                             std::optional<AgentRuntimeKind> runtime) {
        auto* chip = new QToolButton();
        chip->setCheckable(true);
        chip->setText(title);
        chip->setAccessibleName(title);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty("symbol", symbol);
        chip->setToolButtonStyle(symbol.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
        chip->setIconSize(QSize(11, 11));
        connect(chip, &QToolButton::clicked, this, [this, runtime] {
            m_model.pressChip(runtime);
            // A press that changes nothing ("All" while chosen) still toggled the button.
            redraw();
        });
        m_chips.push_back(chip);
        filter->addWidget(chip);
    };
    addChip(QStringLiteral("All"), QString(), std::nullopt);
    for (AgentRuntimeKind runtime : runtimekind::allCases()) {
        addChip(QString::fromUtf8(runtimekind::shortLabel(runtime)),
                QString::fromUtf8(runtimekind::symbolName(runtime)), runtime);
    }
    filter->addStretch(1);
    m_count = new QLabel();
    m_count->setObjectName(QStringLiteral("modelCount"));
    m_count->setFont(ThemeManager::captionFont());
    ThemeManager::setTextRole(m_count, "tertiary");
    filter->addWidget(m_count);
    auto* filterScroll = new QScrollArea();
    filterScroll->setWidget(filterRow);
    filterScroll->setWidgetResizable(true);
    filterScroll->setFrameShape(QFrame::NoFrame);
    filterScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filterScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filterScroll->setFixedHeight(filterRow->sizeHint().height());
    filterScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    filterScroll->viewport()->setAutoFillBackground(false);
    filterRow->setAutoFillBackground(false);
    column->addWidget(filterScroll);

    // Search bar.
    m_searchBox = new QFrame();
    m_searchBox->setObjectName(QStringLiteral("searchBar"));
    auto* search = new QHBoxLayout(m_searchBox);
    search->setContentsMargins(12, 8, 12, 8);
    search->setSpacing(8);
    m_glass = new QLabel();
    search->addWidget(m_glass);
    m_search = new QLineEdit();
    m_search->setObjectName(QStringLiteral("modelSearch"));
    m_search->setPlaceholderText(QString::fromUtf8("Search models\u2026"));
    m_search->setFrame(false);
    search->addWidget(m_search, 1);
    m_refreshing = new QProgressBar();
    m_refreshing->setRange(0, 0);
    m_refreshing->setTextVisible(false);
    m_refreshing->setFixedSize(32, 6);
    search->addWidget(m_refreshing);
    m_clear = new QToolButton();
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setAutoRaise(true);
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    search->addWidget(m_clear);
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 0, 16, 8);
    searchRow->addWidget(m_searchBox);
    column->addLayout(searchRow);

    // Contents.
    m_content = new QStackedWidget();
    m_loading = new QWidget();
    m_loading->setObjectName(QStringLiteral("discoveringModels"));
    auto* loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    auto* busy = new QProgressBar();
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(120, 6);
    loading->addWidget(busy, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QString::fromUtf8("Discovering models\u2026"));
    ThemeManager::setTextRole(loadingText, "accent");
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_content->addWidget(m_loading);
    m_failed = new EmptyStateView(QStringLiteral("exclamationmark.triangle"),
                                  QStringLiteral("Error loading models"), QString());
    m_failed->setObjectName(QStringLiteral("modelsFailed"));
    m_content->addWidget(m_failed);
    m_noResults = new EmptyStateView(QStringLiteral("magnifyingglass"), QString(),
                                     QStringLiteral("Check the spelling or try a new search."));
    m_noResults->setObjectName(QStringLiteral("noModelResults"));
    m_content->addWidget(m_noResults);
    m_list = new QListView();
    m_list->setObjectName(QStringLiteral("modelList"));
    m_list->setModel(&m_rows);
    m_list->setItemDelegate(new RuntimeModelPickerDelegate(m_model, m_rows, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_content->addWidget(m_list);
    column->addWidget(m_content, 1);
    ThemeManager::setBackgroundRole(this, "background");

    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.setSearchText(text); });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.setSearchText(QString()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { chooseRow(index.row()); });
    // The arrows walk the rows (headers and dimmed rows are passed over),
    // Return, Enter or Space picks the current one.
    ListKeyboard::install(m_list, [this](const QModelIndex& index) { chooseRow(index.row()); }, {})
        ->openOnSpace();
    connect(&m_model, &RuntimeModelPickerModel::changed, this, &RuntimeModelPickerView::redraw);
    AppearanceFollower::install(this, [this] { applyColors(); });
    applyColors();
}

void RuntimeModelPickerView::applyColors() {
    m_searchBox->setStyleSheet(QStringLiteral("QFrame#searchBar { background: %1; border-radius: 8px; }")
                                   .arg(rgba(ThemeColors::surface.withOpacity(0.5).current())));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                                .arg(rgba(ThemeColors::textPrimary.current())));
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::PlaceholderText, ThemeColors::textTertiary.current());
    m_search->setPalette(palette);
    m_glass->setPixmap(
        IconTable::icon(QStringLiteral("magnifyingglass"), ThemeColors::textTertiary).pixmap(14, 14));
    m_clear->setIcon(IconTable::icon(QStringLiteral("xmark.circle.fill"), ThemeColors::textTertiary));
    // The chips and the failure text take theirs on each drawing.
    redraw();
}

QWidget* RuntimeModelPickerView::currentContent() const {
    return m_content->currentWidget();
}

bool RuntimeModelPickerView::chooseRow(int row) {
    const ModelDTO* model = m_rows.modelAt(row);
    return model && m_model.choose(*model);
}

void RuntimeModelPickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.appear();
}

void RuntimeModelPickerView::redraw() {
    const auto filter = m_model.filterRuntime();
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        QToolButton* chip = m_chips[i];
        const std::optional<AgentRuntimeKind> runtime =
            i == 0 ? std::nullopt : std::optional<AgentRuntimeKind>(runtimekind::allCases()[i - 1]);
        const bool chosen = filter == runtime;
        chip->setChecked(chosen);
        const QColor fore = chosen ? ThemeColors::accent.current() : ThemeColors::textSecondary.current();
        const QString symbol = chip->property("symbol").toString();
        if (!symbol.isEmpty()) {
            chip->setIcon(IconTable::icon(symbol, fore));
        }
        QFont font = ThemeManager::captionFont();
        font.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
        chip->setFont(font);
        const QColor fill = chosen ? ThemeColors::accent.withOpacity(0.2).current()
                                   : ThemeColors::surface.withOpacity(0.6).current();
        const QColor stroke =
            chosen ? ThemeColors::accent.withOpacity(0.5).current() : QColor(Qt::transparent);
        chip->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3;"
                           " border-radius: 12px; padding: 4px 10px; }"
                           " QToolButton:focus { border: 1px solid %4; }")
                .arg(rgba(fill), rgba(fore), rgba(stroke), rgba(ThemeColors::accent.current())));
    }
    const RuntimeModelPickerModel::Drawing drawing = m_model.drawing();
    m_count->setText(drawing.countText);
    m_refreshing->setVisible(m_model.isRefreshingProviders());
    m_clear->setVisible(!m_model.searchText().isEmpty());
    if (m_search->text() != m_model.searchText()) {
        m_search->setText(m_model.searchText());
    }
    switch (drawing.content) {
    case Rules::loading:
        m_content->setCurrentWidget(m_loading);
        break;
    case Rules::failed: {
        m_failed->descriptionLabel()->setText(m_model.lastError().value_or(QString()));
        const QString danger = rgba(ThemeColors::error.current());
        m_failed->titleLabel()->setStyleSheet(QStringLiteral("color: %1;").arg(danger));
        m_failed->descriptionLabel()->setStyleSheet(QStringLiteral("color: %1;").arg(danger));
        m_content->setCurrentWidget(m_failed);
        break;
    }
    case Rules::noResults:
        m_noResults->titleLabel()->setText(m_model.searchText().isEmpty()
                                               ? QStringLiteral("No Results")
                                               : QString::fromUtf8("No Results for \u201C") +
                                                     m_model.searchText() + QString::fromUtf8("\u201D"));
        m_content->setCurrentWidget(m_noResults);
        break;
    case Rules::list:
        m_content->setCurrentWidget(m_list);
        break;
    }
    m_rows.rebuild(drawing);
}

// --- Sheet ------------------------------------------------------------------------

RuntimeModelPickerSheet::RuntimeModelPickerSheet(RuntimeController& controller, ModelPickerChoice selection,
                                                 AgentRuntimeKind selectedRuntime, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("runtimeModelPickerSheet"));
    setWindowTitle(QStringLiteral("Select Model"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kIdealWidth, kIdealHeight);
    ThemeManager::setBackgroundRole(this, "background");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 12, 16, 4);
    auto* title = new QLabel(QStringLiteral("Select Model"));
    title->setFont(ThemeManager::headlineFont());
    ThemeManager::setTextRole(title, "primary");
    bar->addWidget(title);
    bar->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"));
    m_done->setObjectName(QStringLiteral("pickerDone"));
    m_done->setFlat(true);
    m_done->setAutoDefault(false);
    bar->addWidget(m_done);
    column->addLayout(bar);
    m_view = new RuntimeModelPickerView(controller, std::move(selection), selectedRuntime);
    column->addWidget(m_view, 1);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_view->model(), &RuntimeModelPickerModel::chosen, this, &RuntimeModelPickerSheet::chosen);
    const auto applyColors = [this] {
        m_done->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-weight: 600; border: none; padding: 4px 8px; }")
                .arg(rgba(ThemeColors::accent.current())));
    };
    AppearanceFollower::install(this, applyColors);
    applyColors();
}
