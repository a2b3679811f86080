/*
 * Shows a dataset's evaluation runs as a painted list, opens the detail of a chosen run and
 * presents the sheet that creates a new one. State flows in from the editor model: its runsChanged
 * signal refills the row model and picks the page again, its changed signal picks the page and
 * opens or closes the sheet. The row model turns a run into display texts under private roles, and
 * the delegate reads those roles back to paint the row. The other way, "New Run" only sets a flag
 * on the editor model, while a clicked row pushes a run view onto the navigation stack.
 */
#include "evaluation/DatasetRunsTab.h"

#include "core/DetachedTask.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/FocusFrame.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "evaluation/CreateEvaluationRunSheet.h"
#include "evaluation/DatasetEditorModel.h"
#include "evaluation/EvaluationRunView.h"
#include "evaluation/EvaluationStatus.h"
#include "widgets/ListLoadStates.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// Shared by sizeHint and paint, which must add up the same parts; a change made in only one of
// them clips or overlaps the lines of a row.
constexpr int kPadV = 4;
constexpr int kSpacing = 4;
constexpr int kBadgePadH = 6;
constexpr int kBadgePadV = 2;

// Private to the row model and the delegate. They start above Qt::UserRole so as not to collide
// with Qt's own roles.
enum Role { StatusRole = Qt::UserRole + 1, ModelsRole, StartedRole };

QFont titleFont() {
    return ThemeManager::font(TextStyle::headline);
}
QFont captionFont() {
    return ThemeManager::font(TextStyle::caption);
}
QFont caption2Font() {
    return ThemeManager::font(TextStyle::caption2);
}

// One run row: title, status badge with the model count, start time; a
// divider below. Painted, so a long list costs only its visible rows.
class RunRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The sum follows paint from top to bottom, and the last 1 is the divider. With font heights
    // of 20, 16 and 14 the badge is 16 + 2 * 2 = 20 and the row 4 + 20 + 4 + 20 + 4 + 14 + 4 + 1 =
    // 71. The width is simply the one offered.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int badge = QFontMetrics(captionFont()).height() + 2 * kBadgePadV;
        const int height = kPadV + QFontMetrics(titleFont()).height() + kSpacing + badge + kSpacing +
                           QFontMetrics(caption2Font()).height() + kPadV + 1;
        return {option.rect.width(), height};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver) {
            p->fillRect(option.rect, ThemeColors::accent.withOpacity(0.06).current());
        }
        if (option.state & QStyle::State_HasFocus) {
            // The keyboard's current row.
            FocusFrame::paint(p, QRectF(option.rect).adjusted(1, 1, -1, -2), 6);
        }
        const QColor primary = ThemeColors::textPrimary.current();
        const QColor secondary = ThemeColors::textSecondary.current();
        // From here y is a cursor: each block draws at y, then moves it down by its own height
        // plus kSpacing.
        const QRect area = option.rect.adjusted(0, kPadV, 0, -kPadV);
        int y = area.top();

        const QFontMetrics title(titleFont());
        p->setFont(titleFont());
        p->setPen(primary);
        p->drawText(QRect(area.left(), y, area.width(), title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    title.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        y += title.height() + kSpacing;

        const QFontMetrics caption(captionFont());
        // The raw status is the key for both the badge's text and its colour, so the model hands
        // it over untranslated.
        const std::string status = index.data(StatusRole).toString().toStdString();
        const QString badgeText = statusBadgeText(status);
        const QColor color = evaluationStatusColor(status).current();
        const QRect badge(area.left(), y, caption.horizontalAdvance(badgeText) + 2 * kBadgePadH,
                          caption.height() + 2 * kBadgePadV);
        // One colour serves twice: at 20 percent opacity as the fill, at full strength for the
        // text on it.
        QColor fill = color;
        fill.setAlphaF(0.2F);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(QRectF(badge), 4, 4);
        p->setFont(captionFont());
        p->setPen(color);
        p->drawText(badge, Qt::AlignCenter, badgeText);
        p->setPen(secondary);
        p->drawText(QRect(badge.right() + 8, y, area.width(), badge.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data(ModelsRole).toString());
        y += badge.height() + kSpacing;

        const QFontMetrics small(caption2Font());
        p->setFont(caption2Font());
        p->drawText(QRect(area.left(), y, area.width(), small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    small.elidedText(index.data(StartedRole).toString(), Qt::ElideRight, area.width()));

        p->setPen(ThemeColors::divider.current());
        // Drawn on the row's last pixel line, outside the padded area, so it spans the full width.
        p->drawLine(option.rect.left(), option.rect.bottom(), option.rect.right(), option.rect.bottom());
        p->restore();
    }
};
} // namespace

// Replaces all rows at once. The assignment has to sit between the two reset calls, because views
// drop their indexes and their current row on a reset.
void RunListModel::setRuns(const std::vector<EvaluationRunDTO>& runs) {
    beginResetModel();
    m_runs = runs;
    endResetModel();
}

int RunListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children, so a valid parent counts zero.
    return parent.isValid() ? 0 : static_cast<int>(m_runs.size());
}

QVariant RunListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const EvaluationRunDTO& r = m_runs[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    // Rows are painted rather than built from widgets, so a screen reader gets the title through
    // this role.
    case Qt::AccessibleTextRole:
        return runRowTitle(r);
    case StatusRole:
        return QString::fromStdString(r.status);
    case ModelsRole:
        return runModelCount(r);
    case StartedRole:
        return runStartedText(r);
    default:
        return {};
    }
}

// Builds the header and a stack of four pages (empty, list, loading, failed), of which syncPage
// shows one.
DatasetRunsTab::DatasetRunsTab(RuntimeController& controller, DatasetEditorModel& editor, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_editor(editor) {
    setObjectName(QStringLiteral("runsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 0, 16, 0);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("runCount"));
    m_count->setFont(ThemeManager::font(TextStyle::headline));
    header->addWidget(m_count);
    header->addStretch(1);
    m_newRun = new QPushButton(QStringLiteral("New Run"), this);
    m_newRun->setObjectName(QStringLiteral("newRunButton"));
    connect(m_newRun, &QPushButton::clicked, this, [this] { m_editor.setShowCreateRun(true); });
    header->addWidget(m_newRun);
    column->addLayout(header);

    m_content = new QStackedWidget(this);
    m_empty = new QLabel(QStringLiteral("No evaluation runs yet."), m_content);
    m_empty->setObjectName(QStringLiteral("noRuns"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 24, 0, 0);
    ThemeManager::setTextRole(m_empty, "secondary");
    // The rows sit 16 points in from both sides, the scroll bar with them.
    auto* listPage = new QWidget(m_content);
    auto* listFrame = new QVBoxLayout(listPage);
    listFrame->setContentsMargins(16, 0, 16, 0);
    m_list = new QListView(listPage);
    listFrame->addWidget(m_list);
    m_list->setObjectName(QStringLiteral("runList"));
    m_list->setModel(&m_rows);
    // The view does not take ownership of a delegate, hence the list as its parent.
    m_list->setItemDelegate(new RunRowDelegate(m_list));
    // Nothing can be selected, but the view still keeps a current row, which the keyboard moves
    // and the delegate frames.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setCursor(Qt::PointingHandCursor);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setStyleSheet(QStringLiteral("QListView#runList { background: transparent; }"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { openRun(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { openRun(index.row()); });
    // Return is the view's own activation; focus shows the current row at once.
    ListKeyboard::install(m_list, {}, {});
    // syncPage needs the page that was added to the stack; the list itself is only a child of that
    // page.
    m_listPage = listPage;
    m_loading = listLoadingPage(QStringLiteral("Loading Runs..."), m_content);
    m_loading->setObjectName(QStringLiteral("runsLoading"));
    // Starts the load and does not wait for it; the page changes when the model next signals.
    m_failed = listFailedPage([this] { startDetached(m_editor.loadDatasetContent()); }, m_content);
    m_failed->setObjectName(QStringLiteral("runsFailed"));
    m_content->addWidget(m_empty);
    m_content->addWidget(listPage);
    m_content->addWidget(m_loading);
    m_content->addWidget(m_failed);
    column->addWidget(m_content, 1);

    connect(&m_editor, &DatasetEditorModel::runsChanged, this, &DatasetRunsTab::syncRuns);
    connect(&m_editor, &DatasetEditorModel::changed, this, &DatasetRunsTab::syncSheet);
    // Loading and failure can change while the runs stay the same, so the page follows this signal
    // too.
    connect(&m_editor, &DatasetEditorModel::changed, this, &DatasetRunsTab::syncPage);
    // Signals tell only of later changes; this call takes over what the model already holds.
    syncRuns();
}

DatasetRunsTab::~DatasetRunsTab() {
    // The editor's model may be gone already: a sheet still open goes quietly.
    if (m_sheetDialog) {
        // Cut off first, so that the finished handler, which writes to the editor model, cannot
        // run during the deletion.
        m_sheetDialog->disconnect(this);
        delete m_sheetDialog;
    }
}

CreateEvaluationRunSheet* DatasetRunsTab::sheet() const {
    return m_sheet;
}

// Returns the pushed view, or null if the row is out of range, the tab is hidden or the push is
// refused.
EvaluationRunView* DatasetRunsTab::openRun(int row) {
    // One choice pushes once: a click that a style also reports as an
    // activation finds the tab already covered by the run view.
    if (row < 0 || row >= m_rows.rowCount() || !isVisible()) {
        return nullptr;
    }
    auto* view = new EvaluationRunView(m_controller, m_rows.run(row));
    if (!DetailNavigationStack::pushFrom(this, view)) {
        // The view was created without a parent, so after a refused push nothing else would free
        // it.
        delete view;
        return nullptr;
    }
    return view;
}

void DatasetRunsTab::syncRuns() {
    m_rows.setRuns(m_editor.runs());
    syncPage();
}

// Picks the page from the model's state alone, so it may be called at any time and repeatedly.
// Once runs are loaded a failure is no longer looked at: a failed reload leaves the list in place.
void DatasetRunsTab::syncPage() {
    // No count and no "No evaluation runs yet." before the gateway has answered.
    if (!m_editor.runsLoaded()) {
        m_count->setText(QStringLiteral("Runs"));
        const auto& failure = m_editor.contentLoadFailure();
        // While a retry runs, an earlier failure may still be set; the loading page then takes
        // precedence.
        if (failure && !m_editor.isLoadingContent()) {
            m_failed->setDescription(QString::fromStdString(*failure));
            m_content->setCurrentWidget(m_failed);
        } else {
            m_content->setCurrentWidget(m_loading);
        }
        return;
    }
    // Three runs give "Runs (3)" above the list, none gives "Runs (0)" above the empty label.
    m_count->setText(QStringLiteral("Runs (%1)").arg(m_editor.runs().size()));
    m_content->setCurrentWidget(m_editor.runs().empty() ? static_cast<QWidget*>(m_empty) : m_listPage);
}

// Brings the dialog in line with the model's flag. When both already agree it does nothing, so
// repeated changed signals neither open a second sheet nor close one twice.
void DatasetRunsTab::syncSheet() {
    if (m_editor.showCreateRun() && !m_sheetDialog) {
        auto* sheet = new CreateEvaluationRunSheet(m_controller, m_editor.dataset().id, &m_editor);
        m_sheet = sheet;
        m_sheetDialog = sheet->present(this);
        m_sheetDialog->setObjectName(QStringLiteral("newRunSheet"));
        connect(m_sheetDialog, &QDialog::finished, this, [this] {
            // The dialog is deleted later; a reopening before that builds a new one.
            m_sheetDialog = nullptr;
            m_sheet = nullptr;
            // Cleared last: if the setter signals a change at once, syncSheet finds no dialog left
            // to close. It also resets the flag when the user dismisses the sheet, without which
            // the next change would open it again.
            m_editor.setShowCreateRun(false);
        });
    } else if (!m_editor.showCreateRun() && m_sheetDialog) {
        // Closing ends in the finished handler above, which clears both pointers.
        m_sheetDialog->close();
    }
}
