#include "knowledge/InspectorPanel.h"

#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QLabel* label(const QString& text, TextStyle style, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(ThemeManager::font(style));
    ThemeManager::setTextRole(l, role);
    return l;
}

// A label over its value, both wrapping.
QWidget* detailRow(const DetailRow& row, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("detail:") + row.label);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(label(row.label, TextStyle::caption, "secondary", box));
    v->addWidget(label(row.value, TextStyle::body, "primary", box));
    return box;
}

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    ThemeManager::setBackgroundRole(frame, "surface");
    frame->setStyleSheet(QStringLiteral("QFrame { border-radius: 8px; }"));
    return frame;
}
} // namespace

const char* const kStudioScrollBarStyle =
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 110);"
    " border-radius: 3px; min-height: 32px; margin: 2px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

QWidget* studioLoadingView(const QString& text) {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("loading"));
    auto* v = new QVBoxLayout(page);
    v->addStretch(1);
    auto* bar = new QProgressBar(page);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    v->addWidget(bar, 0, Qt::AlignHCenter);
    v->addSpacing(8);
    // One line: a wrapping label centred in a column is given too little height.
    QLabel* caption = label(text, TextStyle::body, "primary", page);
    caption->setWordWrap(false);
    v->addWidget(caption, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return page;
}

StudioDivider::StudioDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Vertical) {
        setFixedWidth(1);
    } else {
        setFixedHeight(1);
    }
}

void StudioDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ThemeColors::border.current());
}

InspectorPanel::InspectorPanel(const QString& title, const InspectorContent& content,
                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("inspector"));
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_StyledBackground, true);
    ThemeManager::setBackgroundRole(this, "backgroundSecondary");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAttribute(Qt::WA_StyledBackground, true);
    ThemeManager::setBackgroundRole(header, "surface");
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(16, 12, 12, 12);
    auto* titleLabel = label(title, TextStyle::headline, "primary", header);
    titleLabel->setObjectName(QStringLiteral("inspectorTitle"));
    h->addWidget(titleLabel, 1);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("closeInspector"));
    close->setAutoRaise(true);
    close->setIcon(IconTable::icon(QStringLiteral("xmark.circle.fill"), ThemeColors::textSecondary));
    close->setIconSize(QSize(18, 18));
    close->setAccessibleName(QStringLiteral("Close Inspector"));
    close->setToolTip(QStringLiteral("Close Inspector"));
    connect(close, &QToolButton::clicked, this, [onClose] {
        if (onClose) {
            onClose();
        }
    });
    m_close = close;
    h->addWidget(close);
    // Escape that nothing on the page took closes the panel: from the rows
    // beside it as from the panel itself.
    m_onClose = onClose;
    if (parent) {
        parent->installEventFilter(this);
    }
    layout->addWidget(header);
    layout->addWidget(new StudioDivider(Qt::Horizontal, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kStudioScrollBarStyle));
    auto* body = new QWidget();
    body->setAutoFillBackground(false);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(20);
    for (const DetailRow& row : content.rows) {
        v->addWidget(detailRow(row, body));
    }
    if (content.content) {
        auto* box = new QWidget(body);
        box->setObjectName(QStringLiteral("contentBlock"));
        auto* b = new QVBoxLayout(box);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(4);
        b->addWidget(label(QStringLiteral("Content"), TextStyle::caption, "secondary", box));
        QFrame* frame = card(box);
        auto* f = new QVBoxLayout(frame);
        f->setContentsMargins(12, 12, 12, 12);
        f->addWidget(label(*content.content, TextStyle::body, "primary", frame));
        b->addWidget(frame);
        v->addWidget(box);
    }
    for (const DetailRow& row : content.timestamps) {
        v->addWidget(detailRow(row, body));
    }
    if (!content.metadata.empty()) {
        QFrame* block = card(body);
        block->setObjectName(QStringLiteral("metadataBlock"));
        auto* m = new QVBoxLayout(block);
        m->setContentsMargins(12, 12, 12, 12);
        m->setSpacing(8);
        m->addWidget(label(QStringLiteral("Metadata"), TextStyle::caption, "secondary", block));
        for (const DetailRow& line : content.metadata) {
            auto* row = new QHBoxLayout();
            auto* key = label(line.label, TextStyle::caption2, "secondary", block);
            key->setObjectName(QStringLiteral("metadataKey"));
            auto* value = label(line.value, TextStyle::caption, "primary", block);
            value->setAlignment(Qt::AlignRight | Qt::AlignTop);
            row->addWidget(key, 0, Qt::AlignTop);
            row->addStretch(1);
            row->addWidget(value, 1, Qt::AlignTop);
            m->addLayout(row);
        }
        v->addWidget(block);
    }
    v->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
}

bool InspectorPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::KeyPress && isVisible() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (m_onClose) {
            m_onClose();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void InspectorPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            button && isAncestorOf(button)) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

QStringList InspectorPanel::shownTexts() const {
    QStringList out;
    for (const QLabel* l : findChildren<QLabel*>()) {
        if (l->objectName() != QLatin1String("inspectorTitle")) {
            out << l->text();
        }
    }
    return out;
}

KnowledgeDocumentInspector::KnowledgeDocumentInspector(const KnowledgeDocument& document,
                                                       std::function<void()> onClose, QWidget* parent)
    : InspectorPanel(QStringLiteral("Document Details"), InspectorContents::forDocument(document),
                     std::move(onClose), parent),
      m_id(document.id) {}

MemoryRecordInspector::MemoryRecordInspector(const MemoryRecord& record, std::function<void()> onClose,
                                             QWidget* parent)
    : InspectorPanel(QStringLiteral("Memory Details"), InspectorContents::forRecord(record),
                     std::move(onClose), parent),
      m_id(record.id) {}
