#include "workspaces/ui/AgentPickerSheet.h"

#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"
#include "store/PallexAgent.h"
#include "workspaces/ui/BusyCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// One agent: its emoji in a circle, its name and runtime, a chevron.
class AgentRowButton : public QPushButton {
public:
    AgentRowButton(QString emoji, QString name, QString runtime, QWidget* parent)
        : QPushButton(parent), m_emoji(std::move(emoji)), m_name(std::move(name)),
          m_runtime(std::move(runtime)) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_name);
        setFlat(true);
        setFixedHeight(82);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -3.5);
        QPainterPath shadow;
        shadow.addRoundedRect(card.translated(0, 3), 16, 16);
        p.fillPath(shadow, QColor(0, 0, 0, isEnabled() ? 13 : 6));
        QPainterPath path;
        path.addRoundedRect(card, 16, 16);
        QColor fill = ThemeColors::surface.current();
        if (underMouse() && isEnabled()) {
            fill = ThemeColors::accent.withOpacity(0.06).current();
        }
        p.fillPath(path, fill);

        const QPointF centre(card.left() + 16 + 25, card.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 25));
        p.drawEllipse(centre + QPointF(0, 1), 25, 25);
        p.setBrush(ThemeColors::background.current());
        p.drawEllipse(centre, 25, 25);
        QFont emojiFont = font();
        emojiFont.setPixelSize(28);
        p.setFont(emojiFont);
        p.setPen(ThemeColors::textPrimary.current());
        p.drawText(QRectF(centre.x() - 25, centre.y() - 25, 50, 50), Qt::AlignCenter, m_emoji);

        const qreal left = card.left() + 16 + 50 + 16;
        const qreal right = card.right() - 16 - 14 - 16;
        const QFont nameFont = ThemeManager::font(TextStyle::headline, QFont::DemiBold);
        const QFont runtimeFont = ThemeManager::font(TextStyle::caption);
        const QFontMetrics nm(nameFont);
        const QFontMetrics rm(runtimeFont);
        const qreal top = centre.y() - (nm.height() + 4 + rm.height()) / 2.0;
        p.setFont(nameFont);
        p.setPen(ThemeColors::textPrimary.current());
        p.drawText(QRectF(left, top, right - left, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nm.elidedText(m_name, Qt::ElideRight, int(right - left)));
        p.setFont(runtimeFont);
        p.setPen(ThemeColors::textSecondary.current());
        p.drawText(QRectF(left, top + nm.height() + 4, right - left, rm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, m_runtime);
        IconTable::paint(&p, QRectF(card.right() - 16 - 14, centre.y() - 7, 14, 14),
                         QStringLiteral("chevron.right"), ThemeColors::textTertiary.current());
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ThemeColors::accent.withOpacity(0.6).current(), 2));
            p.drawRoundedRect(card.adjusted(1, 1, -1, -1), 15, 15);
        }
    }

private:
    QString m_emoji;
    QString m_name;
    QString m_runtime;
};

// The header's symbol, filled with the accent gradient.
QLabel* gradientSymbol(const QString& symbol, int size, QWidget* parent) {
    QPixmap mask(size, size);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        IconTable::paint(&p, QRectF(0, 0, size, size), symbol, Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QLinearGradient gradient(0, 0, size, size);
        gradient.setColorAt(0, ThemeColors::accent.current());
        gradient.setColorAt(1, ThemeColors::accentSecondary.current());
        p.fillRect(QRect(0, 0, size, size), gradient);
    }
    auto* label = new QLabel(parent);
    label->setPixmap(mask);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

AgentPickerSheet::AgentPickerSheet(WorkspaceDTO workspace, RuntimeController& controller,
                                   ModelContext& context, Preferences& preferences,
                                   AgentPickerModel::SessionCreated onSessionCreated, QWidget* parent)
    : QWidget(parent), m_model(workspace, controller, context, preferences, std::move(onSessionCreated)) {
    setObjectName(QStringLiteral("agentPicker"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    ThemeManager::setBackgroundRole(this, "background");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QHBoxLayout();
    toolbar->setContentsMargins(12, 10, 12, 0);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("pickerCancel"));
    m_cancel->setFlat(true);
    ThemeManager::setTextRole(m_cancel, "secondary");
    connect(m_cancel, &QPushButton::clicked, this, &AgentPickerSheet::cancelRequested);
    toolbar->addWidget(m_cancel);
    toolbar->addStretch(1);
    layout->addLayout(toolbar);

    auto* header = new QVBoxLayout();
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(12);
    header->addWidget(gradientSymbol(QStringLiteral("person.badge.shield.half.filled"), 40, this));
    auto* title = new QLabel(QStringLiteral("Select Agent"), this);
    title->setFont(ThemeManager::font(TextStyle::title2, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    ThemeManager::setTextRole(title, "primary");
    header->addWidget(title);
    auto* subtitle =
        new QLabel(QStringLiteral("Start a new session in ") + QString::fromStdString(workspace.name), this);
    subtitle->setObjectName(QStringLiteral("pickerSubtitle"));
    subtitle->setFont(ThemeManager::font(TextStyle::subheadline));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setTextFormat(Qt::PlainText);
    ThemeManager::setTextRole(subtitle, "secondary");
    header->addWidget(subtitle);
    layout->addLayout(header);

    m_body = new QStackedWidget(this);
    m_empty = new EmptyStateView(QStringLiteral("person.3.fill"), QStringLiteral("No Agents Found"),
                                 QStringLiteral("Go to the Agents tab to create an agent first."));
    m_empty->setObjectName(QStringLiteral("noAgents"));
    m_body->addWidget(m_empty);
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listPage = new QWidget();
    m_listPage->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_listPage);
    m_rowsLayout->setContentsMargins(24, 4, 24, 24);
    m_rowsLayout->setSpacing(12);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(m_listPage);
    scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(scroll);
    layout->addWidget(m_body, 1);

    // Swallows every click while a start runs; the card says why.
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("creatingOverlay"));
    auto* overlayLayout = new QVBoxLayout(m_overlay);
    auto* card = new BusyCard(QStringLiteral("Creating session…"), m_overlay);
    card->setObjectName(QStringLiteral("creatingCard"));
    overlayLayout->addWidget(card, 0, Qt::AlignCenter);
    m_overlay->hide();

    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    connect(&m_model, &AgentPickerModel::changed, this, &AgentPickerSheet::redraw);
    redraw();
}

QWidget* AgentPickerSheet::currentBody() const {
    return m_body->currentWidget();
}

void AgentPickerSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

void AgentPickerSheet::placeOverlay() {
    // Everything below the toolbar: "Cancel" stays usable during a start.
    const int top = m_cancel->geometry().bottom() + 1;
    m_overlay->setGeometry(0, top, width(), height() - top);
}

void AgentPickerSheet::rebuildRows() {
    for (QPushButton* row : m_rows) {
        delete row;
    }
    m_rows.clear();
    m_shownAgents = m_model.agents();
    for (const auto& agent : m_shownAgents) {
        const QString emoji = agent->identityEmoji() ? QString::fromStdString(*agent->identityEmoji())
                                                     : QStringLiteral("\U0001F916");
        auto* row = new AgentRowButton(emoji, QString::fromStdString(agent->name()),
                                       AgentPickerModel::runtimeLabel(agent->engineRawValue()), m_listPage);
        std::weak_ptr<PallexAgent> weak = agent;
        connect(row, &QPushButton::clicked, this, [this, weak] {
            if (const auto picked = weak.lock()) {
                m_model.createSession(picked);
            }
        });
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.push_back(row);
    }
}

void AgentPickerSheet::redraw() {
    if (m_model.agents() != m_shownAgents) {
        rebuildRows();
    }
    m_body->setCurrentIndex(m_model.agents().empty() ? 0 : 1);
    const bool creating = m_model.isCreatingSession();
    for (QPushButton* row : m_rows) {
        row->setEnabled(!creating);
    }
    placeOverlay();
    m_overlay->setVisible(creating);
    m_overlay->raise();
    if (m_model.showErrorAlert() && m_model.errorCount() != m_shownErrors) {
        m_shownErrors = m_model.errorCount();
        m_alert->show(std::to_string(m_shownErrors), m_model.errorMessage());
    } else if (!m_model.showErrorAlert()) {
        m_alert->clear(false);
    }
}
