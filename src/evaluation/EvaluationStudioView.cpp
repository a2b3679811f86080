#include "evaluation/EvaluationStudioView.h"

#include "core/DetachedTask.h"
#include "widgets/AppSheet.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/FocusFrameDelegate.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "evaluation/DatasetEditorView.h"
#include "widgets/ListLoadStates.h"
#include "runtime/RuntimeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kSidebarMin = 250;
constexpr int kSidebarIdeal = 300;

// A tag of a dataset row: accent text on a 10 % accent ground. Painted here,
// so its size follows its own font whatever the page's style sheet says.
class TagChip : public QWidget {
public:
    TagChip(const QString& tag, QWidget* parent) : QWidget(parent), m_tag(tag) {
        setObjectName(QStringLiteral("tagChip"));
        setFont(ThemeManager::font(TextStyle::caption2));
        const QFontMetrics metrics(font());
        setFixedSize(metrics.horizontalAdvance(m_tag) + 12, metrics.height() + 4);
        setToolTip(m_tag);
    }
    QString tag() const { return m_tag; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = ThemeColors::accent.current();
        QColor ground = accent;
        ground.setAlphaF(0.1F);
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setPen(accent);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, m_tag);
    }

private:
    QString m_tag;
};

QWidget* datasetRow(const EvaluationDatasetDTO& d) {
    auto* row = new QWidget();
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(4, 8, 4, 8);
    lines->setSpacing(4);
    auto* name = new QLabel(QString::fromStdString(d.name), row);
    name->setObjectName(QStringLiteral("rowName"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(ThemeManager::font(TextStyle::headline));
    lines->addWidget(name);
    if (d.description && !d.description->empty()) {
        const QString text = QString::fromStdString(*d.description);
        auto* description = new QLabel(row);
        description->setObjectName(QStringLiteral("rowDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setFont(ThemeManager::font(TextStyle::subheadline));
        ThemeManager::setTextRole(description, "secondary");
        // One line, cut at the row's width.
        description->setText(
            QFontMetrics(description->font())
                .elidedText(text.section(QLatin1Char('\n'), 0, 0), Qt::ElideRight, kSidebarIdeal - 24));
        description->setToolTip(text);
        lines->addWidget(description);
    }
    if (!d.tags.empty()) {
        auto* strip = new QScrollArea(row);
        strip->setObjectName(QStringLiteral("rowTags"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setWidgetResizable(false);
        // The row's own ground shows through the strip.
        strip->setStyleSheet(QStringLiteral("background: transparent;"));
        strip->viewport()->setAutoFillBackground(false);
        auto* chips = new QWidget();
        chips->setAttribute(Qt::WA_TranslucentBackground);
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(4);
        for (const std::string& tag : d.tags) {
            chipRow->addWidget(new TagChip(QString::fromStdString(tag), chips));
        }
        chips->adjustSize();
        strip->setWidget(chips);
        strip->setFixedHeight(chips->sizeHint().height());
        lines->addWidget(strip);
    }
    return row;
}
} // namespace

EvaluationStudioView::EvaluationStudioView(RuntimeController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_model(controller) {
    setObjectName(QStringLiteral("evaluationStudio"));
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(buildSidebar());
    m_stack = new DetailNavigationStack(splitter);
    m_stack->setObjectName(QStringLiteral("evaluationDetail"));
    splitter->addWidget(m_stack);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kSidebarIdeal, 900});
    layout->addWidget(splitter);
    connect(&m_model, &EvaluationStudioModel::changed, this, &EvaluationStudioView::redraw);
    redraw();
}

EvaluationStudioView* EvaluationStudioView::createShared() {
    return new EvaluationStudioView(RuntimeController::shared());
}

QWidget* EvaluationStudioView::buildSidebar() {
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("evaluationSidebar"));
    side->setMinimumWidth(kSidebarMin);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Evaluation Studio"), side);
    title->setObjectName(QStringLiteral("sidebarTitle"));
    title->setFont(ThemeManager::font(TextStyle::title3, QFont::Bold));
    top->addWidget(title, 1);
    m_new = new QToolButton(side);
    m_new->setObjectName(QStringLiteral("newDatasetButton"));
    m_new->setText(QStringLiteral("New Dataset"));
    m_new->setToolTip(QStringLiteral("New Dataset"));
    m_new->setIcon(IconTable::icon(QStringLiteral("plus"), ThemeColors::accent));
    m_new->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_new->setAutoRaise(true);
    connect(m_new, &QToolButton::clicked, this, [this] { m_model.setShowCreateDataset(true); });
    top->addWidget(m_new);
    column->addLayout(top);
    m_list = new QListWidget(side);
    m_list->setObjectName(QStringLiteral("datasetList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row the keyboard is on shows it while the list has the focus.
    m_list->setItemDelegate(new FocusFrameDelegate(m_list));
    applyListStyle();
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_selecting || row < 0 || row >= static_cast<int>(m_model.datasets().size())) {
            return;
        }
        m_model.selectDataset(m_model.datasets()[static_cast<size_t>(row)].id);
    });
    m_sidebarPages = new QStackedWidget(side);
    m_listLoading = listLoadingPage(QStringLiteral("Loading Datasets..."), m_sidebarPages);
    m_listLoading->setObjectName(QStringLiteral("datasetsLoading"));
    m_listFailed = listFailedPage([this] { startDetached(m_model.loadDatasets()); }, m_sidebarPages);
    m_listFailed->setObjectName(QStringLiteral("datasetsFailed"));
    m_sidebarPages->addWidget(m_list);
    m_sidebarPages->addWidget(m_listLoading);
    m_sidebarPages->addWidget(m_listFailed);
    column->addWidget(m_sidebarPages, 1);
    return side;
}

void EvaluationStudioView::applyListStyle() {
    // A light tint of the accent marks the selected row, so the row's own
    // colours (secondary text, tag chips) stay readable in both appearances.
    const QColor accent = ThemeColors::accent.current();
    m_list->setStyleSheet(
        QStringLiteral("QListWidget#datasetList::item:selected { background: rgba(%1, %2, %3, 46); }"
                       "QListWidget#datasetList::item:hover:!selected {"
                       " background: rgba(%1, %2, %3, 18); }")
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue()));
}

void EvaluationStudioView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_list) {
        applyListStyle();
        rebuildRows();
    }
}

DatasetEditorView* EvaluationStudioView::editor() const {
    return qobject_cast<DatasetEditorView*>(m_stack->root());
}

EmptyStateView* EvaluationStudioView::emptyState() const {
    return qobject_cast<EmptyStateView*>(m_stack->root());
}

void EvaluationStudioView::redraw() {
    if (m_model.datasets() != m_shownDatasets || m_list->count() != static_cast<int>(m_shownDatasets.size())) {
        rebuildRows();
    } else {
        syncSelection();
    }
    syncSidebarPage();
    syncDetail();
    if (m_model.showCreateDataset() && !m_sheetDialog) {
        openCreateSheet();
    } else if (!m_model.showCreateDataset() && m_sheetDialog) {
        m_sheetDialog->close();
    }
    if (m_model.showErrorAlert()) {
        m_alert->show(std::to_string(m_model.errorSerial()), QString::fromStdString(m_model.errorMessage()));
    } else {
        m_alert->clear(false);
    }
}

void EvaluationStudioView::rebuildRows() {
    m_selecting = true;
    m_list->clear();
    m_shownDatasets = m_model.datasets();
    for (const EvaluationDatasetDTO& dataset : m_shownDatasets) {
        auto* item = new QListWidgetItem(m_list);
        QWidget* row = datasetRow(dataset);
        item->setSizeHint(row->sizeHint());
        item->setData(Qt::UserRole, QString::fromStdString(dataset.id));
        item->setData(Qt::AccessibleTextRole, QString::fromStdString(dataset.name));
        m_list->setItemWidget(item, row);
    }
    m_selecting = false;
    syncSelection();
}

void EvaluationStudioView::syncSidebarPage() {
    // Rows, once there are any, stay in view through later loads and failures.
    QWidget* page = m_list;
    if (m_model.datasets().empty()) {
        if (m_model.isLoading()) {
            page = m_listLoading;
        } else if (const auto& failure = m_model.loadFailure()) {
            m_listFailed->setDescription(QString::fromStdString(*failure));
            page = m_listFailed;
        }
    }
    m_sidebarPages->setCurrentWidget(page);
}

void EvaluationStudioView::syncSelection() {
    int selectedRow = -1;
    for (size_t i = 0; i < m_shownDatasets.size(); ++i) {
        if (m_model.selectedDatasetId() == m_shownDatasets[i].id) {
            selectedRow = static_cast<int>(i);
            break;
        }
    }
    if (m_list->currentRow() != selectedRow) {
        m_selecting = true;
        m_list->setCurrentRow(selectedRow);
        m_selecting = false;
    }
}

void EvaluationStudioView::syncDetail() {
    const std::optional<EvaluationDatasetDTO> selected = m_model.selectedDataset();
    const std::optional<std::string> id = selected ? std::optional<std::string>(selected->id) : std::nullopt;
    if (m_detailBuilt && id == m_shownDatasetId) {
        return;
    }
    m_detailBuilt = true;
    m_shownDatasetId = id;
    if (selected) {
        // A fresh editor per dataset: one dataset's state never shows under another's header.
        m_stack->setRoot(new DatasetEditorView(m_controller, *selected));
    } else {
        m_stack->setRoot(new EmptyStateView(
            QStringLiteral("checklist"), QStringLiteral("Select a Dataset"),
            QStringLiteral("Choose a dataset from the sidebar to view test cases and run evaluations, or "
                           "create a new one.")));
    }
}

void EvaluationStudioView::openCreateSheet() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("Dataset Name"), content);
    label->setFont(ThemeManager::font(TextStyle::caption));
    ThemeManager::setTextRole(label, "secondary");
    column->addWidget(label);
    m_sheetName = new QLineEdit(content);
    m_sheetName->setObjectName(QStringLiteral("datasetNameField"));
    m_sheetName->setPlaceholderText(QStringLiteral("e.g. Code Generation Benchmark"));
    m_sheetName->setText(QString::fromStdString(m_model.newDatasetName()));
    column->addWidget(m_sheetName);
    m_sheet = new AppSheet(
        QStringLiteral("Create Dataset"), QStringLiteral("Define a new dataset for evaluation runs."),
        content, QStringLiteral("Create Dataset"), [this] { startDetached(m_model.createDataset()); },
        QStringLiteral("Cancel"), [this] { m_model.setShowCreateDataset(false); }, !m_model.canCreate());
    connect(m_sheetName, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setNewDatasetName(text.toStdString());
        m_sheet->setPrimaryDisabled(!m_model.canCreate());
    });
    m_sheetDialog = m_sheet->present(this);
    m_sheetDialog->setObjectName(QStringLiteral("newDatasetSheet"));
    m_sheetName->setFocus();
    connect(m_sheetDialog, &QDialog::finished, this, [this] {
        // The dialog is deleted later; a reopening before that builds a new one.
        m_sheetDialog = nullptr;
        m_sheet = nullptr;
        m_sheetName = nullptr;
        m_model.setShowCreateDataset(false);
    });
}

void EvaluationStudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        m_model.pageShown();
    }
}

void EvaluationStudioView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        m_model.pageHidden();
    }
}
