#include "artifacts/ArtifactsView.h"

#include "core/BoundCallback.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ErrorAlert.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "artifacts/ArtifactGroupList.h"
#include "artifacts/ArtifactOverlay.h"
#include "artifacts/CategoryChip.h"
#include "runtime/RuntimeController.h"
#include "store/ModelContainer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPadding = 16;

QLabel* symbolLabel(const QString& symbol, const AdaptiveColor& color, int size) {
    auto* label = new QLabel();
    label->setPixmap(IconTable::icon(symbol, color).pixmap(size, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* textLabel(const QString& text, const QFont& font, const char* role) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    ThemeManager::setTextRole(label, role);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A state page: a centred column at the top of the body, at least `minHeight` high.
QWidget* statePage(const char* name, int minHeight, QVBoxLayout** column) {
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(name));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QWidget();
    box->setMinimumHeight(minHeight);
    *column = new QVBoxLayout(box);
    (*column)->setSpacing(12);
    // Full-width rows: a wrapped message keeps the width of the page.
    (*column)->setAlignment(Qt::AlignVCenter);
    outer->addWidget(box);
    outer->addStretch(1);
    return page;
}

} // namespace

ArtifactsView::ArtifactsView(RuntimeController& controller, ModelContext& context, EventBus& bus,
                             const Clock& clock, QWidget* parent)
    : QWidget(parent), m_model(controller, context, bus, clock),
      m_detailFactory(standardArtifactDetailFactory()) {
    setObjectName(QStringLiteral("artifactsView"));

    // The bar: the search field and the refresh button.
    auto* actions = new QWidget();
    auto* bar = new QHBoxLayout(actions);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    m_search = new QLineEdit();
    m_search->setObjectName(QStringLiteral("artifactSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search files\u2026"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    bar->addWidget(m_search);
    m_refresh = new QToolButton();
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setIcon(IconTable::icon(QStringLiteral("arrow.clockwise"), ThemeColors::accent));
    m_refresh->setIconSize(QSize(16, 16));
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    bar->addWidget(m_refresh);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, kPadding, kPadding, 20);
    column->setSpacing(16);

    // The summary: "3 artifacts" and the total size.
    m_summary = new QWidget();
    m_summary->setObjectName(QStringLiteral("artifactSummary"));
    auto* summary = new QHBoxLayout(m_summary);
    summary->setContentsMargins(4, 0, 4, 0);
    summary->setSpacing(12);
    auto* countBox = new QHBoxLayout();
    countBox->setSpacing(4);
    countBox->addWidget(symbolLabel(QStringLiteral("doc.fill"), ThemeColors::accent, 12));
    m_count = textLabel(QString(), ThemeManager::font(TextStyle::caption, QFont::Medium, true), "accent");
    m_count->setObjectName(QStringLiteral("artifactCount"));
    countBox->addWidget(m_count);
    summary->addLayout(countBox);
    summary->addStretch(1);
    m_size = textLabel(QString(), ThemeManager::font(TextStyle::caption, QFont::Normal, true), "tertiary");
    m_size->setObjectName(QStringLiteral("artifactTotalSize"));
    summary->addWidget(m_size);
    column->addWidget(m_summary);

    // The kind chips, scrolling sideways without indicators.
    auto* chipScroll = new QScrollArea();
    chipScroll->setObjectName(QStringLiteral("artifactChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    chipScroll->viewport()->setAutoFillBackground(false);
    m_chipRow = new QWidget();
    m_chipRow->setAutoFillBackground(false);
    auto* chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 4, 0, 4);
    chips->setSpacing(8);
    chips->addStretch(1);
    chipScroll->setWidget(m_chipRow);
    // One row high, on the page's own background.
    chipScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    chipScroll->setFixedHeight(CategoryChip(QStringLiteral("All"), false, {}).sizeHint().height() + 8);
    column->addWidget(chipScroll);

    // The four bodies.
    m_body = new QStackedWidget();
    QVBoxLayout* loading = nullptr;
    m_loading = statePage("artifactsLoading", 200, &loading);
    auto* spinner = new QProgressBar();
    spinner->setRange(0, 0); // busy
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addWidget(textLabel(QStringLiteral("Scanning sessions for artifacts\u2026"),
                                 ThemeManager::font(TextStyle::caption), "tertiary"));
    m_body->addWidget(m_loading);

    QVBoxLayout* error = nullptr;
    m_error = statePage("artifactsError", 220, &error);
    error->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::error, 36));
    error->addWidget(textLabel(QStringLiteral("Artifacts Unavailable"),
                               ThemeManager::font(TextStyle::headline), "secondary"));
    m_errorMessage = textLabel(QString(), ThemeManager::font(TextStyle::caption), "tertiary");
    m_errorMessage->setObjectName(QStringLiteral("artifactsErrorMessage"));
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setContentsMargins(kPadding, 0, kPadding, 0);
    error->addWidget(m_errorMessage);
    m_retry = new QPushButton(IconTable::icon(QStringLiteral("arrow.clockwise"), ThemeColors::accent),
                              QStringLiteral("Retry"));
    m_retry->setObjectName(QStringLiteral("artifactsRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    error->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_body->addWidget(m_error);

    QVBoxLayout* empty = nullptr;
    m_empty = statePage("artifactsEmpty", 200, &empty);
    empty->addWidget(symbolLabel(QStringLiteral("doc.text.magnifyingglass"), ThemeColors::textTertiary, 40));
    empty->addWidget(
        textLabel(QStringLiteral("No Artifacts"), ThemeManager::font(TextStyle::headline), "secondary"));
    m_emptyDescription = textLabel(QString(), ThemeManager::font(TextStyle::caption), "tertiary");
    m_emptyDescription->setObjectName(QStringLiteral("artifactsEmptyDescription"));
    m_emptyDescription->setWordWrap(true);
    empty->addWidget(m_emptyDescription);
    m_body->addWidget(m_empty);

    m_list = new ArtifactGroupList(&m_model.selection());
    m_list->setObjectName(QStringLiteral("artifactList"));
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new AppPageContainer(QStringLiteral("Artifacts"), std::nullopt, actions, content, this);
    layout->addWidget(m_container);

    m_overlay = new ArtifactOverlay(this);
    m_overlay->setFullscreen(m_model.isFullscreen());
    m_alert =
        new ErrorAlert(this, QStringLiteral("Artifacts Error"), [this] { m_model.dismissErrorAlert(); });

    connect(m_search, &QLineEdit::textChanged, &m_model, &ArtifactsPageModel::setSearchText);
    connect(m_refresh, &QToolButton::clicked, &m_model, [this] { m_model.startLoad(false); });
    connect(m_retry, &QPushButton::clicked, &m_model, [this] { m_model.startLoad(false); });
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, &m_model, [this] { m_model.startLoad(false); });
    connect(&m_model, &ArtifactsPageModel::listChanged, this, &ArtifactsView::showList);
    connect(&m_model, &ArtifactsPageModel::stateChanged, this, &ArtifactsView::showState);
    connect(&m_model, &ArtifactsPageModel::fullscreenChanged, m_overlay, &ArtifactOverlay::setFullscreen);
    connect(&m_model.selection(), &ArtifactSelection::changed, this, &ArtifactsView::showSelection);
    const auto closeShown = [this] {
        if (const auto& selected = m_model.selection().selected()) {
            m_model.closeArtifact(selected->id());
        }
    };
    connect(m_overlay, &ArtifactOverlay::dimTapped, this, closeShown);
    connect(m_overlay, &ArtifactOverlay::escapePressed, this, closeShown);
    showList();
}

ArtifactsView::~ArtifactsView() {
    if (m_overlay && m_overlay->parentWidget() != this) {
        delete m_overlay.data();
    }
}

ArtifactsView* ArtifactsView::createShared() {
    return new ArtifactsView(RuntimeController::shared(), sharedModelContainer().mainContext(),
                             EventBus::shared());
}

QWidget* ArtifactsView::currentBody() const {
    return m_body->currentWidget();
}

void ArtifactsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        m_model.setShown(true);
        // The overlay comes back with its page.
        if (m_model.selection().selected() && m_overlay->content()) {
            m_overlay->show();
            m_overlay->raise();
        }
    }
}

void ArtifactsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        m_model.setShown(false);
        // It lies on the window: another section must not show it.
        m_overlay->hide();
    }
}

void ArtifactsView::rebuildChips() {
    auto* row = static_cast<QHBoxLayout*>(m_chipRow->layout());
    // A chip's own click rebuilds the row: the old chips go after it returns.
    for (CategoryChip* chip : m_chips) {
        row->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    int at = 0;
    for (const ArtifactChip& entry : artifactChips()) {
        const std::optional<ArtifactType> type = entry.type;
        auto* chip = new CategoryChip(
            entry.label, m_model.filterType() == type, [this, type] { m_model.setFilterType(type); },
            m_chipRow);
        chip->setObjectName(QStringLiteral("chip") + entry.label);
        row->insertWidget(at++, chip);
        m_chips.push_back(chip);
    }
}

void ArtifactsView::showList() {
    const ArtifactSummary summary = m_model.summary();
    m_summary->setVisible(!m_model.artifacts().empty());
    m_count->setText(summary.countText);
    m_size->setText(summary.sizeText.value_or(QString()));
    m_size->setVisible(summary.sizeText.has_value());
    rebuildChips();
    m_list->setGroups(m_model.groupedArtifacts());
    showState();
}

void ArtifactsView::showState() {
    switch (m_model.bodyState()) {
    case ArtifactsBodyState::loading:
        m_body->setCurrentWidget(m_loading);
        break;
    case ArtifactsBodyState::error:
        m_errorMessage->setText(m_model.loadErrorMessage().value_or(QString()));
        m_body->setCurrentWidget(m_error);
        break;
    case ArtifactsBodyState::empty:
        m_emptyDescription->setText(m_model.emptyDescription());
        m_body->setCurrentWidget(m_empty);
        break;
    case ArtifactsBodyState::list:
        m_body->setCurrentWidget(m_list);
        break;
    }
    if (m_model.showErrorAlert()) {
        m_alert->show(m_model.errorId(), m_model.errorMessage());
    } else {
        m_alert->clear(false);
    }
}

void ArtifactsView::showSelection() {
    const auto& selected = m_model.selection().selected();
    if (!selected) {
        m_shownId.reset();
        m_overlay->close();
        return;
    }
    // A tap on the artifact already shown keeps its card.
    if (m_shownId == selected->id() && m_overlay->isOpen()) {
        return;
    }
    m_shownId = selected->id();
    const std::string id = selected->id();
    ArtifactDetailRequest request;
    request.artifactId = id;
    request.title = QString::fromStdString(selected->title());
    request.artifact = *selected;
    // The detail's delete runs on after the page is gone; its late calls are dropped then.
    request.isFullscreen = boundTo(this, [this] { return m_model.isFullscreen(); });
    request.setFullscreen = boundTo(this, [this](bool on) { m_model.setFullscreen(on); });
    request.onClose = boundTo(this, [this, id] { m_model.closeArtifact(id); });
    request.onDelete = boundTo(this, [this, id] { m_model.deleteArtifact(id); });
    m_overlay->attachTo(window());
    m_overlay->open(m_detailFactory ? m_detailFactory(request) : nullptr);
}
