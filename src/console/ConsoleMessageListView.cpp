#include "console/ConsoleMessageListView.h"

#include "console/ChatBubbleDelegate.h"
#include "console/ConsoleColors.h"
#include "console/ConsoleMessageListModel.h"

#include "console/MarkdownContent.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
constexpr int kNearBottom = 24;
}

ConsoleMessageListView::ConsoleMessageListView(ConsoleMessageListModel& model, QWidget* parent)
    : QListView(parent), m_model(model) {
    // Before the model: changing the mode lays out every row at once.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setModel(&model);
    m_delegate = new ChatBubbleDelegate(this);
    setItemDelegate(m_delegate);
    m_footer = new QWidget(viewport());
    auto* footerLayout = new QVBoxLayout(m_footer);
    footerLayout->setContentsMargins(16, 0, 16, 16);
    footerLayout->setSpacing(16);
    m_footer->installEventFilter(this);
    m_footer->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Messages"));

    m_latestButton = new QToolButton(viewport());
    m_latestButton->setText(QStringLiteral("\u2193"));
    m_latestButton->setAccessibleName(QStringLiteral("Scroll to latest message"));
    m_latestButton->setFixedSize(36, 36);
    m_latestButton->hide();
    applyTheme();
    connect(m_latestButton, &QToolButton::clicked, this, [this] {
        scrollToLatest();
        setUnseen(false);
    });

    confirmLink = [this](const QUrl& url) {
        return QMessageBox::question(this, QStringLiteral("Open Link"),
                                     QStringLiteral("Open this link?\n\n%1").arg(url.toDisplayString())) ==
               QMessageBox::Yes;
    };
    openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    connect(m_delegate, &ChatBubbleDelegate::linkActivated, this, &ConsoleMessageListView::activateLink);
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this] { noteChange(); });
    connect(&model, &ConsoleMessageListModel::lastRowGrew, this, &ConsoleMessageListView::onLastRowGrew);
    // Only the user's own scrolling decides whether the list follows the bottom.
    // The bar announces the user's action before it moves: the move that
    // follows at once settles it, before any relayout can pull the list back.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_userScroll) {
            m_userScroll = false;
            m_stickToBottom = isNearBottom();
        }
        if (isNearBottom()) {
            setUnseen(false);
        }
    });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        m_userScroll = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_userScroll) { // an action that moved nothing
                    m_userScroll = false;
                    m_stickToBottom = isNearBottom();
                }
            },
            Qt::QueuedConnection);
    });
}

void ConsoleMessageListView::applyTheme() {
    m_latestButton->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 18px; color: white; font-weight: bold; "
                       "background: %1; }")
            .arg(ConsoleColors::accent().current().name()));
    // The bubbles are laid out per appearance; the next paint takes the new one.
    viewport()->update();
}

bool ConsoleMessageListView::isNearBottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->maximum() - bar->value() <= kNearBottom;
}

void ConsoleMessageListView::noteChange() {
    if (isNearBottom()) {
        // After the new rows are laid out; one scroll for every row a replay
        // inserts in a turn, not one each.
        if (!m_scrollQueued) {
            m_scrollQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_scrollQueued = false;
                    scrollToBottom();
                },
                Qt::QueuedConnection);
        }
    } else {
        setUnseen(true);
    }
}

void ConsoleMessageListView::scrollToLatest() {
    m_stickToBottom = true;
    scrollToBottom();
}

void ConsoleMessageListView::insertFooterWidget(int position, QWidget* widget) {
    static_cast<QVBoxLayout*>(m_footer->layout())->insertWidget(position, widget);
    widget->show(); // now, not on the next pass of the event loop
    m_footer->show();
    updateGeometries();
}

int ConsoleMessageListView::footerHeight() const {
    if (!m_footer || m_footer->layout()->count() == 0) { // no footer yet while the base class sets up
        return 0;
    }
    const int width = viewport()->width();
    return m_footer->hasHeightForWidth() ? m_footer->heightForWidth(width) : m_footer->sizeHint().height();
}

// Right after the last row, wherever the list is scrolled.
void ConsoleMessageListView::placeFooter() {
    if (!m_footer) {
        return;
    }
    const int height = footerHeight();
    m_footer->setVisible(height > 0);
    if (height == 0) {
        return;
    }
    const int last = m_model.rowCount() - 1;
    const int top = last >= 0 ? visualRect(m_model.index(last)).bottom() + 1 : -verticalScrollBar()->value();
    m_footer->setGeometry(0, top, viewport()->width(), height);
}

void ConsoleMessageListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    placeFooter();
}

bool ConsoleMessageListView::eventFilter(QObject* watched, QEvent* event) {
    // A card added, removed or grown: the scroll range and the footer's place change.
    if (watched == m_footer && event->type() == QEvent::LayoutRequest) {
        QMetaObject::invokeMethod(
            this, [this] { updateGeometries(); }, Qt::QueuedConnection);
    }
    return QListView::eventFilter(watched, event);
}

void ConsoleMessageListView::doItemsLayout() {
    // The base class would set the range from the rows alone in the middle of
    // the layout; the geometry is settled once, after it, with the footer.
    m_inItemsLayout = true;
    QListView::doItemsLayout();
    m_inItemsLayout = false;
    m_rowsHeight = m_model.rowCount() > 0 ? contentsSize().height() : 0;
    updateGeometries();
}

// The footer is part of the contents before the base class sets the scroll
// range: the base class shows or hides the scroll bar at once from that range,
// so a range that left the footer out hid the bar the footer needs, the wider
// viewport re-laid the list out, the bar came back, and so on without end.
void ConsoleMessageListView::updateGeometries() {
    if (m_inItemsLayout) {
        return;
    }
    const int extra = footerHeight();
    if (extra > 0 && m_model.rowCount() == 0) {
        // No rows: the base class would zero the range; the footer alone scrolls.
        QAbstractItemView::updateGeometries();
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setRange(0, std::max(0, extra - viewport()->height()));
    } else {
        if (m_model.rowCount() > 0) {
            resizeContents(contentsSize().width(), m_rowsHeight + extra);
        }
        QListView::updateGeometries();
    }
    placeFooter();
    // Rows measured late (estimates corrected on first paint) must not pull
    // the list away from the bottom the user is following.
    if (m_stickToBottom) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

// The base class lays every row out again on any change of data: with a long
// history that is the cost of each streamed frame. A row that keeps its height
// (most tokens do not start a new line) is only repainted.
void ConsoleMessageListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QList<int>& roles) {
    if (topLeft.isValid() && topLeft == bottomRight) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(0, 0, viewport()->width(), 0);
        if (m_delegate->exactSizeHint(option, topLeft).height() == visualRect(topLeft).height()) {
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
            return;
        }
    }
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void ConsoleMessageListView::onLastRowGrew() {
    const int last = m_model.rowCount() - 1;
    if (last < 0) {
        return;
    }
    const bool follow = isNearBottom();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, viewport()->width(), 0);
    const int height = m_delegate->exactSizeHint(option, m_model.index(last)).height();
    if (height != m_lastRowHeight) {
        // Only a new line of text changes the geometry; a token within a line repaints one row.
        m_lastRowHeight = height;
        scheduleDelayedItemsLayout();
    } else {
        update(m_model.index(last));
    }
    if (follow) {
        QMetaObject::invokeMethod(
            this, [this] { scrollToBottom(); }, Qt::QueuedConnection);
    }
}

void ConsoleMessageListView::setUnseen(bool unseen) {
    m_hasUnseen = unseen;
    m_latestButton->setVisible(unseen);
    if (unseen) {
        placeButton();
        m_latestButton->raise();
    }
}

void ConsoleMessageListView::placeButton() {
    m_latestButton->move((viewport()->width() - m_latestButton->width()) / 2,
                         viewport()->height() - m_latestButton->height() - 12);
}

void ConsoleMessageListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    placeButton();
}

void ConsoleMessageListView::activateLink(const QString& href) {
    const QUrl url(href, QUrl::StrictMode);
    if (!markdown::isOpenableLink(url) || !confirmLink || !confirmLink(url)) {
        return;
    }
    if (openLink) {
        openLink(url);
    }
}

// Sideways over a code block (a tilted wheel, a touchpad, or Shift with the
// wheel) scrolls that block; everything else scrolls the list.
void ConsoleMessageListView::wheelEvent(QWheelEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    QPoint delta = event->pixelDelta();
    if (delta.isNull()) {
        delta = event->angleDelta() / 3; // 40 pixels a notch
    }
    int sideways = delta.x();
    if (sideways == 0 && (event->modifiers() & Qt::ShiftModifier)) {
        sideways = delta.y();
    }
    if (index.isValid() && sideways != 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        if (const int block = m_delegate->codeBlockAt(option, index, pos); block >= 0) {
            if (m_delegate->scrollCodeBlock(index, block, -sideways)) {
                viewport()->update(option.rect);
            }
            event->accept();
            return;
        }
    }
    QListView::wheelEvent(event);
}

void ConsoleMessageListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) {
        return;
    }
    const QString text = m_delegate->copyTextFor(index, viewport()->width());
    if (text.isEmpty()) {
        return;
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, [text] { QGuiApplication::clipboard()->setText(text); });
    menu.exec(event->globalPos());
}
