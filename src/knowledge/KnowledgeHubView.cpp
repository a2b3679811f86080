/*
 * Lays out the knowledge page and keeps it in step with the page model. User input goes into the
 * model, and the model's changed() signal leads back to redraw(), which picks the body, fills the
 * list model, marks the selected card and opens or closes the import dialog. Widgets therefore do
 * not change one another directly; a tap or a button alters the model first. Mouse and keyboard
 * input on a row meet in tapRow() and openRowMenu(). Choosing a file takes one of two paths, by
 * the node's role, and both end in the model's fileChosen().
 */
#include "knowledge/KnowledgeHubView.h"

#include "core/Preferences.h"
#include "widgets/ListKeyboard.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"
#include "knowledge/InspectorPanel.h"
#include "knowledge/KnowledgeImportSheet.h"
#include "knowledge/StudioCardDelegates.h"
#include "knowledge/StudioPageSteps.h"
#include "runtime/RuntimeController.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The button shows only an icon, so the same name serves as the tooltip and as the text a screen
// reader speaks.
QToolButton* toolButton(const QString& symbol, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(IconTable::icon(symbol, ThemeColors::accent));
    b->setIconSize(QSize(18, 18));
    b->setAccessibleName(name);
    b->setToolTip(name);
    return b;
}
} // namespace

KnowledgeHubView::KnowledgeHubView(RuntimeController& controller, Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(controller, preferences), m_controller(controller) {
    setObjectName(QStringLiteral("knowledgeHub"));
    // The default chooser is a modal file dialog, which returns an empty string when the user
    // cancels. That is turned into nullopt here, so callers test one thing only. setFileChooser()
    // and setConfirmer() can replace both defaults after construction.
    m_chooser = [](QWidget* parent) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Import Knowledge"));
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return path;
    };
    m_confirmer = ConfirmationDialog::askToDelete;

    auto* actions = new QWidget();
    auto* a = new QHBoxLayout(actions);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(8);
    m_search = new QLineEdit(actions);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Search knowledge..."));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(220);
    // textChanged also reports text set by code, not only typing, so the model's query follows the
    // field in both cases.
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.setSearchQuery(text); });
    a->addWidget(m_search);
    m_importButton = toolButton(QStringLiteral("plus"), QStringLiteral("Import"), actions);
    connect(m_importButton, &QToolButton::clicked, this, [this] { m_model.openImportSheet(); });
    a->addWidget(m_importButton);
    m_refresh = toolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), actions);
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_model.startLoad(); });
    a->addWidget(m_refresh);

    m_body = new QStackedWidget();
    m_loading = studioLoadingView(QStringLiteral("Loading Knowledge..."));
    m_introduction = buildIntroduction();

    m_listPage = new QWidget();
    auto* row = new QHBoxLayout(m_listPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(6);
    m_error = new QLabel();
    m_error->setObjectName(QStringLiteral("errorBanner"));
    m_error->setWordWrap(true);
    // Plain text keeps an error message that contains angle brackets from being read as rich text.
    m_error->setTextFormat(Qt::PlainText);
    auto* errorRow = new QHBoxLayout();
    errorRow->setContentsMargins(StudioCards::kSideMargin, 0, StudioCards::kSideMargin, 0);
    errorRow->addWidget(m_error);
    column->addLayout(errorRow);
    m_list = new QListView();
    m_list->setObjectName(QStringLiteral("documentList"));
    m_list->setModel(&m_listModel);
    m_list->setItemDelegate(new KnowledgeCardDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // The list view measures one item and uses its size for the others, so the delegate must give
    // every card the same size.
    m_list->setUniformItemSizes(true);
    // The view's own selection is off because the model decides which card is selected; redraw()
    // hands that id to the list model.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    // Clicks arrive at the viewport, not at the list view itself, so the filter has to sit there
    // for eventFilter() to see them.
    m_list->viewport()->installEventFilter(this);
    // The keyboard gets the same two entry points as the mouse, so the row checks in them cover
    // both.
    ListKeyboard::install(
        m_list, [this](const QModelIndex& index) { tapRow(index.row()); },
        [this](const QModelIndex& index, const QPoint& at) { openRowMenu(index.row(), at); });
    m_list->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kStudioScrollBarStyle));
    column->addWidget(m_list, 1);
    row->addLayout(column, 1);
    m_divider = new StudioDivider(Qt::Vertical);
    row->addWidget(m_divider);

    m_body->addWidget(m_loading);
    m_body->addWidget(m_introduction);
    m_body->addWidget(m_listPage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container =
        new AppPageContainer(QStringLiteral("Knowledge Studio"), std::nullopt, actions, m_body, this);
    layout->addWidget(m_container);
    // Connected and drawn last, since redraw() touches the body pages, the list, the error label
    // and the divider, which must all exist by then. Nothing is loaded yet; the first load comes
    // with showEvent().
    connect(&m_model, &KnowledgeHubModel::changed, this, &KnowledgeHubView::redraw);
    redraw();
}

// The page is returned without a parent, so the caller has to give it one or delete it.
KnowledgeHubView* KnowledgeHubView::createShared() {
    return new KnowledgeHubView(RuntimeController::shared(), Preferences::shared());
}

QWidget* KnowledgeHubView::buildIntroduction() {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("introduction"));
    auto* outer = new QVBoxLayout(page);
    outer->addStretch(1);
    auto* column = new QVBoxLayout();
    column->setSpacing(12);
    auto* icon = new QLabel(page);
    icon->setPixmap(IconTable::icon(QStringLiteral("book.closed.fill"), ThemeColors::accent).pixmap(56, 56));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Knowledge Studio"), page);
    title->setFont(ThemeManager::font(TextStyle::title2, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    ThemeManager::setTextRole(title, "accent");
    column->addWidget(title);
    auto* lead = new QLabel(QStringLiteral("Connect external knowledge to your agents."), page);
    lead->setFont(ThemeManager::font(TextStyle::body));
    ThemeManager::setTextRole(lead, "secondary");
    column->addWidget(lead);
    for (const char* text :
         {"PDFs, Markdown, and text files", "Website URLs and documentation", "Git repositories"}) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        auto* tick = new QLabel(page);
        tick->setPixmap(IconTable::icon(QStringLiteral("checkmark"), ThemeColors::success).pixmap(14, 14));
        line->addWidget(tick);
        auto* label = new QLabel(QString::fromLatin1(text), page);
        ThemeManager::setTextRole(label, "secondary");
        line->addWidget(label);
        line->addStretch(1);
        column->addLayout(line);
    }
    auto* button = new QPushButton(IconTable::icon(QStringLiteral("plus"), ThemeColors::background),
                                   QStringLiteral("Import Knowledge"), page);
    button->setObjectName(QStringLiteral("introImport"));
    button->setFont(ThemeManager::font(TextStyle::body, QFont::DemiBold));
    ThemeManager::makeProminent(button);
    button->setMinimumHeight(40);
    connect(button, &QPushButton::clicked, this, [this] { m_model.openImportSheet(); });
    column->addSpacing(8);
    column->addWidget(button, 0, Qt::AlignHCenter);
    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    centre->addLayout(column);
    centre->addStretch(1);
    outer->addLayout(centre);
    // With a stretch of 1 above and 2 below, the column sits above the middle: of 300 spare pixels
    // about 100 go above it and 200 below.
    outer->addStretch(2);
    return page;
}

QWidget* KnowledgeHubView::currentBody() const {
    return m_body->currentWidget();
}

// Every show event starts a load, so coming back to the page refreshes the list as well. The base
// class handles the event first.
void KnowledgeHubView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.startLoad();
}

// Runs after each model change and once from the constructor, so every step must be harmless when
// repeated with unchanged state. It reads the model and brings the widgets into line with it.
void KnowledgeHubView::redraw() {
    switch (m_model.bodyState()) {
    case KnowledgeBodyState::loading:
        m_body->setCurrentWidget(m_loading);
        break;
    case KnowledgeBodyState::introduction:
        m_body->setCurrentWidget(m_introduction);
        break;
    case KnowledgeBodyState::list:
        m_body->setCurrentWidget(m_listPage);
        break;
    }
    // The rows, the mark and the error are updated whichever body is showing, so the list page is
    // already current when it comes to the front.
    StudioPageSteps::showRows(m_list, m_listModel, m_model.documents());
    const auto& selected = m_model.selectedDocument();
    m_listModel.setSelectedId(selected ? std::optional<std::string>(selected->id) : std::nullopt);
    StudioPageSteps::showError(m_error, m_model.errorMessage());

    // The inspector shows its own copy; it is rebuilt only when another
    // document is chosen.
    StudioPageSteps::followSelection(selected, m_shownDocument, m_inspector, m_listPage, m_divider,
                                     [this] { m_model.closeInspector(); });

    // The dialog follows the model's flag. Testing m_dialog as well keeps the redraws that happen
    // while the sheet is open from building a second one.
    if (m_model.showImportSheet() && !m_dialog) {
        m_dialog = new QDialog(this);
        m_dialog->setObjectName(QStringLiteral("importDialog"));
        m_dialog->setWindowTitle(QStringLiteral("Import Knowledge"));
        m_dialog->setWindowModality(Qt::WindowModal);
        auto* dl = new QVBoxLayout(m_dialog);
        dl->setContentsMargins(0, 0, 0, 0);
        m_sheet = new KnowledgeImportSheet(m_model, m_dialog);
        connect(m_sheet, &KnowledgeImportSheet::browseRequested, this, &KnowledgeHubView::browseForFile);
        dl->addWidget(m_sheet);
        // Escape and the window's close button reject the dialog without the model knowing.
        // Passing this on as a cancel matters: were the flag left set, a redraw after the dialog's
        // deletion would find m_dialog null and open the sheet again. If the flag is already down,
        // there is nothing to cancel.
        connect(m_dialog, &QDialog::rejected, this, [this] {
            if (m_model.showImportSheet()) {
                m_model.cancelImport();
            }
        });
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), so redraw() does not wait here until the user has
        // finished.
        m_dialog->open();
    } else if (!m_model.showImportSheet() && m_dialog) {
        // The pointer is cleared before the dialog closes, so a redraw set off by the closing no
        // longer finds it. accept() is used rather than reject() so that the rejected handler
        // above does not run; WA_DeleteOnClose then frees the dialog.
        QDialog* dialog = m_dialog;
        m_dialog = nullptr;
        dialog->accept();
    }
}

void KnowledgeHubView::browseForFile() {
    if (m_model.nodeRole() != RuntimeNodeRole::master) {
        // The file lives on the gateway's host: browse it there.
        if (m_browser) {
            // One remote browser at a time: a second "Browse" brings the open one forward.
            m_browser->raise();
            return;
        }
        // The callbacks hold a guarded pointer, which turns null when this view is destroyed, so a
        // late answer is dropped instead of reaching a dead view.
        QPointer<KnowledgeHubView> self(this);
        // The import dialog is the parent when it is open, so that the browser appears over the
        // sheet; otherwise the page is.
        m_browser = new RemoteFileBrowserView(
            m_controller, RemoteFileBrowserMode::file,
            [self](const QString& path) {
                if (self) {
                    self->m_model.fileChosen(path);
                    self->closeRemoteBrowser();
                }
            },
            [self] {
                if (self) {
                    self->closeRemoteBrowser();
                }
            },
            m_dialog ? static_cast<QWidget*>(m_dialog) : this);
        m_browser->open();
        return;
    }
    if (m_chooser) {
        // A cancelled choice gives nullopt and leaves the path already in the sheet as it was.
        if (const std::optional<QString> path =
                m_chooser(m_dialog ? static_cast<QWidget*>(m_dialog) : this)) {
            m_model.fileChosen(*path);
        }
    }
}

void KnowledgeHubView::closeRemoteBrowser() {
    // Does nothing when no browser is open. The member is cleared before done(), so a nested call
    // during the closing finds null and returns. The object goes through deleteLater() because
    // this method is called from the browser's own callbacks, whose code is still running.
    if (RemoteFileBrowserView* browser = m_browser) {
        m_browser = nullptr;
        browser->done(QDialog::Accepted);
        browser->deleteLater();
    }
}

void KnowledgeHubView::tapRow(int row) {
    // A row number outside the current rows is ignored, so with 3 rows only 0 to 2 reach the
    // model.
    if (row >= 0 && row < m_listModel.rowCount()) {
        m_model.tapRow(m_listModel.row(row));
    }
}

void KnowledgeHubView::askDelete(const std::string& id) {
    StudioPageSteps::askDelete(this, m_confirmer, m_model, id, QStringLiteral("Delete Document"),
                               QStringLiteral("Are you sure you want to delete this document from the "
                                              "knowledge base? This action cannot be undone."));
}

void KnowledgeHubView::openRowMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= m_listModel.rowCount()) {
        return;
    }
    // The id is copied, and the actions capture it rather than the row number: a load that ends
    // while the menu is open may reorder the rows, and the action must still act on the document
    // it was opened for.
    const std::string id = m_listModel.row(row).id;
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("More Actions"));
    menu->addAction(IconTable::icon(QStringLiteral("arrow.triangle.2.circlepath"), ThemeColors::accent),
                    QStringLiteral("Reindex"), this, [this, id] { m_model.startReindex(id); });
    menu->addAction(IconTable::icon(QStringLiteral("trash"), ThemeColors::error), QStringLiteral("Delete"), this,
                    [this, id] { askDelete(id); });
    popUpRowMenu(menu, globalPos);
}

// Handles left releases and context menu requests on the list's viewport; other events take the
// default path. Positions are in viewport coordinates, as indexAt() and visualRect() expect.
bool KnowledgeHubView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (index.isValid() && mouse->button() == Qt::LeftButton) {
            const QRect rect = m_list->visualRect(index);
            // The menu button's area is tested before the card's, so where the two overlap the
            // menu wins and the tap does not also switch the inspector. A release in the row but
            // outside both areas does nothing, yet is still consumed.
            if (StudioCards::menuRect(rect).contains(mouse->position().toPoint())) {
                openRowMenu(index.row(), mouse->globalPosition().toPoint());
            } else if (StudioCards::cardRect(rect).contains(mouse->position().toPoint())) {
                tapRow(index.row());
            }
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::ContextMenu) {
        // A right click anywhere on a card opens its "More Actions" menu too.
        auto* menu = static_cast<QContextMenuEvent*>(event);
        const QModelIndex index = m_list->indexAt(menu->pos());
        if (index.isValid()) {
            openRowMenu(index.row(), menu->globalPos());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
