#include "settings/AdvancedEndpointRowView.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/FocusFrame.h"
#include "widgets/IconTable.h"
#include "widgets/MiddleElidedLabel.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "daemons/LocalGatewayManager.h"
#include "runtime/RuntimeController.h"
#include "settings/EndpointRowModel.h"
#include "settings/ServiceLogPopover.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor stateColor(const EndpointHealthState& s) {
    switch (s.kind) {
    case EndpointHealthState::Kind::offline:
        return ThemeColors::error.current();
    case EndpointHealthState::Kind::unknown:
        return ThemeColors::textTertiary.current();
    case EndpointHealthState::Kind::checking:
        return ThemeColors::warning.current();
    case EndpointHealthState::Kind::online:
        return ThemeColors::success.current();
    }
    return ThemeColors::textTertiary.current();
}

void setTextColor(QWidget* w, const QColor& c) {
    // A row disabled by the gateway mode greys out as a whole.
    ThemeManager::setTextColor(w, c);
}

QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

QToolButton* plainButton(const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:2px;background:transparent;}"));
    // The style sheet clears the button's own focus mark.
    FocusFrame::showOn(b);
    return b;
}

} // namespace

// "Local" or "MagicDNS" and a filled 8 x 8 circle in the colour of the state.
class EndpointHealthIndicator : public QWidget {
public:
    EndpointHealthIndicator(QString label, QWidget* parent) : QWidget(parent), m_label(std::move(label)) {
        setFont(ThemeManager::font(TextStyle::caption2));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setState(const EndpointHealthState& s) {
        if (s != m_state) {
            m_state = s;
            setToolTip(s.is(EndpointHealthState::Kind::offline) ? s.text : QString());
            update();
        }
    }
    const EndpointHealthState& state() const { return m_state; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(m_label) + 4 + 8, std::max(fm.height(), 8)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics fm(font());
        p.setPen(isEnabled() ? ThemeColors::textSecondary.current() : ThemeManager::disabledTextColor());
        p.drawText(QRect(0, 0, fm.horizontalAdvance(m_label), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_label);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? stateColor(m_state) : ThemeManager::disabledTextColor());
        const qreal x = fm.horizontalAdvance(m_label) + 4;
        p.drawEllipse(QRectF(x, (height() - 8) / 2.0, 8, 8));
    }

private:
    QString m_label;
    EndpointHealthState m_state;
};

AdvancedEndpointRowView::AdvancedEndpointRowView(const EndpointRowSpec& spec, RuntimeController* runtime,
                                                 Preferences& preferences, LocalGatewayManager* supervisor,
                                                 QWidget* parent, EndpointProber::Timeouts timeouts)
    : QWidget(parent), m_supervisor(supervisor) {
    setObjectName(QStringLiteral("endpointRow:") + spec.serviceId);
    m_model = new EndpointRowModel(spec, preferences, runtime, supervisor, timeouts, this);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(0, 4, 0, 4);

    // Header: title, the two indicators, the detail, "View Logs".
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("endpointTitle"));
    m_title->setFont(ThemeManager::captionFont());
    header->addWidget(m_title, 0, Qt::AlignBottom);
    header->addStretch(1);
    auto* status = new QHBoxLayout;
    status->setSpacing(12);
    m_local = new EndpointHealthIndicator(QStringLiteral("Local"), this);
    m_local->setObjectName(QStringLiteral("localIndicator"));
    m_magic = new EndpointHealthIndicator(QStringLiteral("MagicDNS"), this);
    m_magic->setObjectName(QStringLiteral("magicIndicator"));
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("endpointDetail"));
    QFont detailFont = ThemeManager::font(TextStyle::caption2);
    // Digits of equal width, so a changing latency does not jitter.
    detailFont.setStyleHint(QFont::Monospace);
    detailFont.setFamily(ThemeManager::monoCaptionFont().family());
    m_detail->setFont(detailFont);
    m_logsButton = new QPushButton(QStringLiteral("View Logs"), this);
    // Its style sheet leaves only a faint dotted mark for the focus.
    FocusFrame::showOn(m_logsButton);
    m_logsButton->setObjectName(QStringLiteral("viewLogsButton"));
    m_logsButton->setFont(ThemeManager::font(TextStyle::caption2));
    m_logsButton->setCursor(Qt::PointingHandCursor);
    status->addWidget(m_local);
    status->addWidget(m_magic);
    status->addWidget(m_detail);
    status->addWidget(m_logsButton);
    header->addLayout(status);
    column->addLayout(header);

    // Editor line.
    auto* editor = new QHBoxLayout;
    editor->setSpacing(8);
    if (m_model->isEditable()) {
        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("endpointField"));
        m_field->setPlaceholderText(QStringLiteral("http://host:port"));
        m_field->setText(m_model->endpoint());
        editor->addWidget(m_field, 1);
        m_lock = plainButton(QStringLiteral("lockButton"), this);
        editor->addWidget(m_lock);
        m_reset = plainButton(QStringLiteral("resetButton"), this);
        editor->addWidget(m_reset);
        connect(m_field, &QLineEdit::textEdited, m_model, &EndpointRowModel::typeEndpoint);
        connect(m_field, &QLineEdit::editingFinished, m_model, &EndpointRowModel::endEdit);
        connect(m_lock, &QToolButton::clicked, m_model, &EndpointRowModel::toggleManualOverride);
        connect(m_reset, &QToolButton::clicked, m_model, &EndpointRowModel::resetToDetectedPort);
    } else {
        auto* label = new MiddleElidedLabel(this, 40);
        label->setObjectName(QStringLiteral("endpointText"));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_readOnly = label;
        editor->addWidget(m_readOnly, 1);
    }
    m_reprobe = plainButton(QStringLiteral("reprobeButton"), this);
    m_reprobe->setToolTip(QStringLiteral("Check again"));
    editor->addWidget(m_reprobe);
    connect(m_reprobe, &QToolButton::clicked, m_model, &EndpointRowModel::probe);
    column->addLayout(editor);

    m_warning = new QLabel(
        QStringLiteral(
            "Running locally, but not reachable through Tailscale. Service may be bound to 127.0.0.1 "
            "instead of 0.0.0.0."),
        this);
    m_warning->setObjectName(QStringLiteral("tailscaleWarning"));
    m_warning->setFont(ThemeManager::captionFont());
    m_warning->setWordWrap(true);
    m_warning->setContentsMargins(0, 2, 0, 0);
    column->addWidget(m_warning);
    m_caption = new QLabel(QStringLiteral("Detected via unified Gateway API on port 8001"), this);
    m_caption->setObjectName(QStringLiteral("unifiedGatewayCaption"));
    m_caption->setFont(ThemeManager::captionFont());
    m_caption->setContentsMargins(0, 2, 0, 0);
    column->addWidget(m_caption);

    // A probe's answer shows or hides these lines; their room stays, so the
    // page never moves under the pointer while the rows update.
    QList<QWidget*> reserved{m_detail, m_warning};
    if (spec.serviceId == QLatin1String(ServiceId::claudeGateway)) {
        reserved << m_caption; // only this row ever shows it
    }
    for (QWidget* line : reserved) {
        QSizePolicy policy = line->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        line->setSizePolicy(policy);
    }

    connect(m_logsButton, &QPushButton::clicked, this, &AdvancedEndpointRowView::showLogs);
    connect(m_model, &EndpointRowModel::changed, this, &AdvancedEndpointRowView::refresh);
    connect(m_model, &EndpointRowModel::endpointChanged, this, [this] {
        // The user's edit in progress wins; it is stored when it ends.
        if (m_field && !m_model->isEditing() && m_field->text() != m_model->endpoint()) {
            const int cursor = m_field->cursorPosition();
            m_field->setText(m_model->endpoint());
            m_field->setCursorPosition(std::min<int>(cursor, m_field->text().size()));
        }
    });
    applyColors();
    refresh();
}

AdvancedEndpointRowView::~AdvancedEndpointRowView() {
    // A typed value applies when the row goes, as when the edit ends.
    m_model->endEdit();
}

AdvancedEndpointRowView* AdvancedEndpointRowView::create(const EndpointRowSpec& spec, QWidget* parent) {
    return new AdvancedEndpointRowView(spec, &RuntimeController::shared(), Preferences::shared(),
                                       &LocalGatewayManager::shared(), parent);
}

void AdvancedEndpointRowView::refresh() {
    m_title->setText(m_model->title());
    m_local->setState(m_model->displayedLocalHealth());
    m_magic->setState(m_model->magicHealth());
    const QString detail = m_model->detailText();
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    setTextColor(m_detail, m_model->magicHealth().is(EndpointHealthState::Kind::offline)
                               ? ThemeColors::error.current()
                               : ThemeColors::textTertiary.current());
    if (m_readOnly) {
        static_cast<MiddleElidedLabel*>(m_readOnly)->setFullText(m_model->endpoint());
    }
    if (m_lock) {
        const bool locked = m_model->isLocked();
        m_lock->setIcon(
            IconTable::icon(locked ? QStringLiteral("lock.fill") : QStringLiteral("lock.open.fill"),
                            locked ? ThemeColors::warning : ThemeColors::textTertiary));
        m_lock->setToolTip(locked
                               ? QStringLiteral("Manual Override Active. Auto-detect will not change this.")
                               : QStringLiteral("Auto-detect can update this."));
        m_reset->setVisible(m_model->showsResetButton());
        m_reset->setToolTip(m_model->resetToolTip());
    }
    m_warning->setVisible(m_model->showsTailscaleWarning());
    m_caption->setVisible(m_model->showsUnifiedGatewayCaption());
}

void AdvancedEndpointRowView::applyColors() {
    setTextColor(m_title, ThemeColors::textSecondary.current());
    setTextColor(m_warning, ThemeColors::warning.current());
    setTextColor(m_caption, ThemeColors::accent.current());
    const QString grey = css(ThemeManager::disabledTextColor());
    m_logsButton->setStyleSheet(
        QStringLiteral(
            "QPushButton{padding:2px 6px;background:%1;border:1px solid %2;border-radius:4px;color:%3;}"
            "QPushButton:disabled{color:%4;}")
            .arg(css(ThemeColors::surface.current()), css(ThemeColors::border.current()),
                 css(ThemeColors::textPrimary.current()), grey));
    if (m_field) {
        m_field->setStyleSheet(
            QStringLiteral(
                "QLineEdit{padding:8px;background:%1;border:1px solid %2;border-radius:8px;color:%3;}"
                "QLineEdit:disabled{color:%4;}")
                .arg(css(ThemeColors::surface.current()), css(ThemeColors::border.current()),
                     css(ThemeColors::textPrimary.current()), grey));
    }
    if (m_readOnly) {
        setTextColor(m_readOnly, ThemeColors::textPrimary.current());
    }
    m_reprobe->setIcon(IconTable::icon(QStringLiteral("arrow.triangle.2.circlepath"), ThemeColors::accent));
    if (m_reset) {
        m_reset->setIcon(IconTable::icon(QStringLiteral("arrow.uturn.backward"), ThemeColors::accent));
    }
    refresh();
}

void AdvancedEndpointRowView::changeEvent(QEvent* event) {
    // The row sets only its children's palettes, so its own change events
    // never come back from applyColors. An appearance change restyles the
    // children after the row hears of it, and the style sheet's re-polish puts
    // back the palettes they had before: the colours are set once every change
    // of that pass is through.
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::ThemeChange ||
         event->type() == QEvent::PaletteChange) &&
        !m_colorsPending) {
        m_colorsPending = true;
        QTimer::singleShot(0, this, [this] {
            m_colorsPending = false;
            applyColors();
        });
    }
    QWidget::changeEvent(event);
}

void AdvancedEndpointRowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model->setShown(true);
}

void AdvancedEndpointRowView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden row stops its timer, and an edit in it has ended.
    m_model->setShown(false);
}

void AdvancedEndpointRowView::showLogs() {
    if (!m_popover) {
        m_popover = new ServiceLogPopover(m_model->serviceId(), m_supervisor, this);
    }
    m_popover->popUp(m_logsButton);
}
