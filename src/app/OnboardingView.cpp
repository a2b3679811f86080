#include "app/OnboardingView.h"

#include "core/AppLogger.h"
#include "core/Preferences.h"
#include "app/FirstRunWidgets.h"
#include "app/ShellHooks.h"
#include "widgets/IconTable.h"
#include "widgets/PageScrollArea.h"
#include "widgets/ThemeManager.h"
#include "widgets/ThemedSurface.h"
#include "widgets/WindowTitleWidth.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A page inside its scroll area: never laid out shorter than its texts and
// fields need at its width (the scroll area would give it only its minimum,
// which squeezes them and cuts their letters); it scrolls instead.
class ScrollPage : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override {
        QSize size = QWidget::minimumSizeHint();
        size.setHeight(std::max(size.height(), sizeHint().height()));
        if (layout() && layout()->hasHeightForWidth()) {
            size.setHeight(std::max(size.height(), layout()->totalHeightForWidth(width())));
        }
        return size;
    }
};

// The subtitle and the idle capsules: white at 80 % and 20 % on the dark
// background; on the light one those cannot be read, so the theme's
// secondary text and border colours stand in.
AdaptiveColor subtitleTone() {
    return AdaptiveColor(ThemeColors::textSecondary.light(), QColor(255, 255, 255, 204));
}
AdaptiveColor idleCapsuleTone() {
    return AdaptiveColor(ThemeColors::border.light(), QColor(255, 255, 255, 51));
}

// The widest a page's paragraph runs, so lines stay readable in a wide window.
constexpr int kTextWidth = 640;
constexpr int kSetupWidth = 460;

QFont sizedFont(qreal pixels, QFont::Weight weight) {
    QFont f = ThemeManager::bodyFont();
    f.setPixelSize(int(pixels));
    f.setWeight(weight);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------

OnboardingPageIndicator::OnboardingPageIndicator(int count, int current, QWidget* parent)
    : QWidget(parent), m_count(count), m_current(current), m_previous(current) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(300);
    // A spring that barely overshoots, as a curve.
    m_animation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        update();
    });
}

void OnboardingPageIndicator::setCurrent(int index) {
    if (index == m_current) {
        return;
    }
    m_previous = m_current;
    m_current = index;
    m_progress = 0;
    m_animation->stop();
    m_animation->start();
    update();
}

QList<qreal> OnboardingPageIndicator::capsuleWidths() const {
    QList<qreal> out;
    const qreal t = std::clamp<qreal>(m_progress, 0.0, 1.0);
    for (int i = 0; i < m_count; ++i) {
        const qreal to = i == m_current ? kWide : kNarrow;
        const qreal from = i == m_previous ? kWide : kNarrow;
        out << from + (to - from) * t;
    }
    return out;
}

QSize OnboardingPageIndicator::sizeHint() const {
    return QSize(int(kWide + (m_count - 1) * (kNarrow + kSpacing)) + 2, int(kHeight) + 2);
}

void OnboardingPageIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const QList<qreal> widths = capsuleWidths();
    qreal total = kSpacing * (m_count - 1);
    for (qreal w : widths) {
        total += w;
    }
    qreal x = (width() - total) / 2;
    const qreal y = (height() - kHeight) / 2;
    const QColor wide = ThemeColors::accent.current();
    const QColor idle = idleCapsuleTone().current();
    for (int i = 0; i < m_count; ++i) {
        // The colour moves with the width, from idle to accent and back.
        const qreal share = std::clamp((widths[i] - kNarrow) / (kWide - kNarrow), 0.0, 1.0);
        QColor c;
        c.setRgbF(float(idle.redF() + (wide.redF() - idle.redF()) * share),
                  float(idle.greenF() + (wide.greenF() - idle.greenF()) * share),
                  float(idle.blueF() + (wide.blueF() - idle.blueF()) * share),
                  float(idle.alphaF() + (wide.alphaF() - idle.alphaF()) * share));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(x, y, widths[i], kHeight), kHeight / 2, kHeight / 2);
        x += widths[i] + kSpacing;
    }
}

// ---------------------------------------------------------------------------

OnboardingRoleCard::OnboardingRoleCard(QString symbol, QString name, QString description, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_name(std::move(name)),
      m_description(std::move(description)) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setText(m_name);
    setAccessibleDescription(m_description);
}

void OnboardingRoleCard::setSelectedRole(bool selected) {
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

void OnboardingRoleCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_selected) {
        p.setBrush(ThemeColors::accent.withOpacity(0.2).current());
        p.setPen(QPen(ThemeColors::accent.current(), 2));
    } else {
        p.setBrush(ThemeColors::backgroundTertiary.current());
        p.setPen(Qt::NoPen);
    }
    p.drawRoundedRect(box, 12, 12);
    if (hasFocus()) {
        QColor ring = ThemeColors::accent.current();
        ring.setAlphaF(0.6f);
        p.setPen(QPen(ring, 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(4, 4, -4, -4), 9, 9);
    }

    // Icon, name and description, centred as one column with the default padding.
    const int padding = ThemeManager::metricLarge;
    const QFont nameFont = ThemeManager::headlineFont();
    const QFont descFont = ThemeManager::captionFont();
    const QRectF inner = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF descMetrics(descFont);
    const QRectF descBounds =
        descMetrics.boundingRect(inner, Qt::AlignHCenter | Qt::TextWordWrap, m_description);
    const qreal icon = 40;
    const qreal spacing = 8;
    const qreal total = icon + spacing + nameMetrics.height() + spacing + descBounds.height();
    qreal y = inner.top() + (inner.height() - total) / 2;
    const QColor primary = ThemeColors::textPrimary.current();
    IconTable::paint(&p, QRectF(width() / 2.0 - icon / 2, y, icon, icon), m_symbol, primary);
    y += icon + spacing;
    p.setFont(nameFont);
    p.setPen(primary);
    p.drawText(QRectF(inner.left(), y, inner.width(), nameMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
               m_name);
    y += nameMetrics.height() + spacing;
    p.setFont(descFont);
    p.setPen(ThemeColors::textSecondary.current());
    p.drawText(QRectF(inner.left(), y, inner.width(), descBounds.height() + 2),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_description);
}

// ---------------------------------------------------------------------------

OnboardingView::OnboardingView(Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(preferences, [] {
          // Read when completing: the shell installs it after building the window.
          if (const auto& hook = ShellHooks::shared().onboardingFinishedOnMaster) {
              hook();
          }
      }) {
    setObjectName(QStringLiteral("onboarding"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ThemedSurface(ThemeColors::background, this);
    outer->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(ThemeManager::metricLarge, ThemeManager::metricMedium,
                               ThemeManager::metricLarge, 40);
    column->setSpacing(0);

    // The tab bar of the page titles, and "Skip" at the top right.
    auto* top = new QHBoxLayout();
    m_tabs = new QTabBar(surface);
    m_tabs->setObjectName(QStringLiteral("onboardingTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setFocusPolicy(Qt::TabFocus);
    for (int i = 0; i < OnboardingModel::totalPages; ++i) {
        m_tabs->addTab(m_model.page(i).title);
    }
    top->addStretch(1);
    top->addWidget(m_tabs);
    top->addStretch(1);
    m_skip = new PaintedButton(
        QStringLiteral("Skip"),
        PaintedButton::Look{std::nullopt, ThemeColors::accent, 6, QMargins(12, 6, 12, 6), false, QString()},
        surface);
    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_skip->setFont(ThemeManager::bodyFont());
    connect(m_skip, &QAbstractButton::clicked, this, &OnboardingView::complete);
    // Hidden on the last page without moving the tabs.
    QSizePolicy skipPolicy = m_skip->sizePolicy();
    skipPolicy.setRetainSizeWhenHidden(true);
    m_skip->setSizePolicy(skipPolicy);
    // The tabs stay centred: "Skip" has a same-sized space on the other side.
    auto* balance = new QWidget(surface);
    balance->setFixedSize(m_skip->sizeHint());
    top->insertWidget(0, balance);
    top->addWidget(m_skip);
    column->addLayout(top);

    m_pages = new QStackedWidget(surface);
    m_pages->setObjectName(QStringLiteral("onboardingPages"));
    m_pages->addWidget(buildPage(m_model.page(0), nullptr, nullptr));
    m_pages->addWidget(buildPage(m_model.page(1), buildDownloadLink(), nullptr));
    m_pages->addWidget(buildPage(m_model.page(2), buildNodeSelection(), nullptr));
    auto* finalPage = new QWidget(m_pages);
    finalPage->setObjectName(QStringLiteral("onboardingFinalPage"));
    m_finalStack = new QStackedLayout(finalPage);
    m_allSetPage = buildPage(OnboardingModel::finalPage(false), nullptr, &m_allSetGetStarted);
    m_finalStack->addWidget(m_allSetPage);
    m_pages->addWidget(finalPage);
    column->addWidget(m_pages, 1);

    m_indicator = new OnboardingPageIndicator(OnboardingModel::totalPages, m_model.currentPage(), surface);
    m_indicator->setObjectName(QStringLiteral("onboardingIndicator"));
    column->addWidget(m_indicator, 0, Qt::AlignHCenter);

    buildClientPrompt();

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { m_model.setCurrentPage(index); });
    connect(&m_model, &OnboardingModel::currentPageChanged, this, &OnboardingView::showPage);
    connect(&m_model, &OnboardingModel::roleChanged, this, &OnboardingView::followRole);
    connect(&m_model, &OnboardingModel::showingClientPromptChanged, this, &OnboardingView::showClientPrompt);

    // Left and Right page through wherever the focus is inside (a text field
    // keeps its own use of them). Seen before the focused widget: a button
    // would take them to move the focus, a tab bar to change its tab.
    qApp->installEventFilter(this);

    followRole();
    showPage(m_model.currentPage());
}

QWidget* OnboardingView::buildPage(const OnboardingModel::Page& page, QWidget* extra,
                                   QAbstractButton** getStarted) {
    auto* widget = new ScrollPage();
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addStretch(1);

    auto* icon = new SymbolView(page.icon, 80, ThemeColors::accent, widget);
    icon->setObjectName(QStringLiteral("pageIcon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = new QLabel(page.title, widget);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(sizedFont(32, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    ThemeManager::setTextRole(title, "primary");
    column->addWidget(title);

    auto* subtitle = new ToneLabel(page.subtitle, subtitleTone(), widget);
    subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    subtitle->setFont(ThemeManager::bodyFont());
    subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    subtitle->setWordWrap(true);
    subtitle->setMaximumWidth(kTextWidth);
    subtitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred at most kTextWidth wide, 32 from either edge.
    auto* subtitleRow = new QHBoxLayout();
    subtitleRow->setContentsMargins(32, 0, 32, 0);
    subtitleRow->addStretch(0);
    subtitleRow->addWidget(subtitle, 1);
    subtitleRow->addStretch(0);
    column->addLayout(subtitleRow);

    if (extra) {
        auto* holder = new QWidget(widget);
        // Centred between stretches rather than by alignment: the row then
        // asks a wrapping content its height at the width it really gets, so
        // the page never lays it out too short.
        auto* holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 16, 0, 0);
        extra->setParent(holder);
        holderLayout->addStretch(1);
        holderLayout->addWidget(extra);
        holderLayout->addStretch(1);
        column->addWidget(holder);
    }
    column->addStretch(1);

    // A page taller than the window scrolls rather than squeezing its texts
    // and fields (the Master's setup page is the tall one).
    auto* scroll = makePageScrollArea(QStringLiteral("onboardingPageScroll"));
    widget->setAutoFillBackground(false);
    scroll->setWidget(widget);
    if (!page.isFinalPage) {
        return scroll;
    }
    // "Get Started" stays in a footer under the scrolling content: in view at
    // any window height, never below the fold of a tall setup page.
    auto* framed = new QWidget();
    framed->setObjectName(QStringLiteral("onboardingFinalFrame"));
    auto* stack = new QVBoxLayout(framed);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(scroll, 1);
    auto* button =
        new PaintedButton(QStringLiteral("Get Started"),
                          PaintedButton::Look{ThemeColors::accent, AdaptiveColor(Qt::black, Qt::black), 12,
                                              QMargins(16, 16, 16, 16), true, QString()},
                          framed);
    button->setObjectName(QStringLiteral("getStarted"));
    button->setFont(ThemeManager::headlineFont());
    button->setMaximumWidth(520);
    connect(button, &QAbstractButton::clicked, this, &OnboardingView::complete);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(32, 24, 32, 24);
    row->addWidget(button);
    stack->addLayout(row);
    if (getStarted) {
        *getStarted = button;
    }
    return framed;
}

QWidget* OnboardingView::buildDownloadLink() {
    m_download =
        new PaintedButton(QStringLiteral("Download Tailscale"),
                          PaintedButton::Look{ThemeColors::backgroundTertiary, ThemeColors::textPrimary, 8,
                                              QMargins(16, 12, 16, 12), false, QStringLiteral("link")});
    m_download->setObjectName(QStringLiteral("downloadTailscale"));
    m_download->setFont(ThemeManager::font(TextStyle::body, QFont::Bold));
    connect(m_download, &QAbstractButton::clicked, this, [] {
        const QUrl url = OnboardingModel::downloadURL();
        if (OnboardingModel::isOpenableLink(url)) {
            QDesktopServices::openUrl(url);
        }
    });
    return m_download;
}

QWidget* OnboardingView::buildNodeSelection() {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("nodeSelection"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    m_masterCard = new OnboardingRoleCard(QStringLiteral("desktopcomputer"), QStringLiteral("Master Node"),
                                    QStringLiteral("Runs local AI daemons\non this computer."), row);
    m_masterCard->setObjectName(QStringLiteral("masterNodeCard"));
    m_clientCard = new OnboardingRoleCard(QStringLiteral("laptopcomputer"), QStringLiteral("Client Node"),
                                    QStringLiteral("Connects to a remote Master via Tailscale."), row);
    m_clientCard->setObjectName(QStringLiteral("clientNodeCard"));
    connect(m_masterCard, &QAbstractButton::clicked, this,
            [this] { m_model.chooseRole(QString::fromLatin1(OnboardingModel::kRoleMaster)); });
    connect(m_clientCard, &QAbstractButton::clicked, this,
            [this] { m_model.chooseRole(QString::fromLatin1(OnboardingModel::kRoleClient)); });
    layout->addWidget(m_masterCard);
    layout->addWidget(m_clientCard);
    return row;
}

QWidget* OnboardingView::buildMasterSetupContent() {
    if (const auto& factory = ShellHooks::shared().masterNodeSetupPage) {
        if (QWidget* page = factory()) {
            page->setObjectName(page->objectName().isEmpty() ? QStringLiteral("masterNodeSetup")
                                                             : page->objectName());
            // Centred at its own size: wide enough for the engine rows and
            // the advice, which otherwise wrap into a narrow column.
            page->setFixedWidth(kSetupWidth);
            // Never shorter than its rows and field need: the page scrolls instead.
            page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
            return page;
        }
    }
    auto* note = new QLabel(QStringLiteral("not available in this version"));
    note->setObjectName(QStringLiteral("masterSetupUnavailable"));
    note->setFont(ThemeManager::captionFont());
    ThemeManager::setTextRole(note, "secondary");
    return note;
}

void OnboardingView::buildClientPrompt() {
    m_prompt = new QDialog(this);
    m_prompt->setObjectName(QStringLiteral("clientPrompt"));
    m_prompt->setWindowTitle(QStringLiteral("Gateway URL (Client Mode)"));
    m_prompt->setModal(true);
    auto* column = new QVBoxLayout(m_prompt);
    column->setSpacing(ThemeManager::metricMedium);
    // An alert: as large as its content.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* title = new QLabel(QStringLiteral("Gateway URL (Client Mode)"), m_prompt);
    title->setFont(ThemeManager::headlineFont());
    title->setAlignment(Qt::AlignHCenter);
    ThemeManager::setTextRole(title, "primary");
    column->addWidget(title);
    auto* message =
        new QLabel(QStringLiteral("Enter the Tailscale Magic DNS and port for the Master node."), m_prompt);
    message->setObjectName(QStringLiteral("clientPromptMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    message->setFont(ThemeManager::bodyFont());
    ThemeManager::setTextRole(message, "secondary");
    column->addWidget(message);
    m_promptField = new QLineEdit(m_prompt);
    m_promptField->setObjectName(QStringLiteral("clientPromptField"));
    m_promptField->setPlaceholderText(OnboardingModel::exampleGatewayURL());
    m_promptField->setMinimumWidth(320);
    // Kept as typed (no trimming, no scheme or port added) and stored when
    // the edit ends, so the derived endpoints follow the whole address.
    connect(m_promptField, &QLineEdit::textEdited, &m_model, &OnboardingModel::editEndpoint);
    connect(m_promptField, &QLineEdit::editingFinished, &m_model, &OnboardingModel::commitEndpoint);
    column->addWidget(m_promptField);
    m_promptHint = new QLabel(m_prompt);
    m_promptHint->setObjectName(QStringLiteral("clientPromptHint"));
    m_promptHint->setTextFormat(Qt::PlainText);
    m_promptHint->setFont(ThemeManager::captionFont());
    ThemeManager::setTextRole(m_promptHint, "accent");
    m_promptHint->setVisible(false);
    column->addWidget(m_promptHint);
    connect(&m_model, &OnboardingModel::endpointHintChanged, this, [this] {
        m_promptHint->setText(m_model.endpointHint());
        m_promptHint->setVisible(!m_model.endpointHint().isEmpty());
    });
    m_promptSave = new QPushButton(QStringLiteral("Save"), m_prompt);
    m_promptSave->setObjectName(QStringLiteral("clientPromptSave"));
    m_promptSave->setDefault(true);
    ThemeManager::makeProminent(m_promptSave);
    column->addWidget(m_promptSave);
    connect(m_promptSave, &QPushButton::clicked, this, [this] {
        // Completing commits the typed address; an unusable one keeps the
        // prompt open with its hint.
        complete();
    });
    connect(m_prompt, &QDialog::rejected, &m_model, &OnboardingModel::dismissClientPrompt);
    WindowTitleWidth::reserve(m_prompt);
}

QAbstractButton* OnboardingView::skipButton() const {
    return m_skip;
}

QAbstractButton* OnboardingView::downloadButton() const {
    return m_download;
}

QAbstractButton* OnboardingView::getStartedButton() const {
    return m_finalStack->currentWidget() == m_masterPage && m_masterPage ? m_masterGetStarted
                                                                         : m_allSetGetStarted;
}

QString OnboardingView::finalPageTitle() const {
    auto* title = m_finalStack->currentWidget()->findChild<QLabel*>(QStringLiteral("pageTitle"));
    return title ? title->text() : QString();
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool paging = (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) &&
                        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Only in the pager's own window: the Client prompt keeps its keys.
    if (!paging || !widget || !isVisible() || (widget != this && !isAncestorOf(widget)) ||
        widget->window() != window() || qobject_cast<QLineEdit*>(widget)) {
        return QWidget::eventFilter(watched, event);
    }
    if (key->key() == Qt::Key_Left) {
        m_model.previousPage();
    } else {
        m_model.nextPage();
    }
    return true;
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page keys work from the start.
    if (!event->spontaneous()) {
        focusPage();
    }
}

void OnboardingView::showPage(int page) {
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(page);
    }
    m_pages->setCurrentIndex(page);
    m_indicator->setCurrent(page);
    m_skip->setVisible(m_model.showsSkip());
    focusPage();
}

void OnboardingView::focusPage() {
    if (!isVisible()) {
        return;
    }
    // Each page's own control takes the keyboard focus, so Space acts on the
    // page shown: the link, a role card (the chosen one, else "Master
    // Node"), "Get Started"; the first page has none and keeps the titles.
    QWidget* target = m_tabs;
    switch (m_model.currentPage()) {
    case 1:
        target = m_download;
        break;
    case 2:
        target = m_clientCard->isSelectedRole() ? m_clientCard : m_masterCard;
        break;
    case OnboardingModel::totalPages - 1:
        target = getStartedButton();
        break;
    default:
        break;
    }
    target->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::followRole() {
    const QString role = m_model.role();
    m_masterCard->setSelectedRole(role == QLatin1String(OnboardingModel::kRoleMaster));
    m_clientCard->setSelectedRole(role == QLatin1String(OnboardingModel::kRoleClient));
    const OnboardingModel::Page last = m_model.page(OnboardingModel::totalPages - 1);
    if (last.extra == OnboardingModel::Extra::masterSetup) {
        if (!m_masterPage) {
            m_masterContent = buildMasterSetupContent();
            m_masterPage = buildPage(last, m_masterContent, &m_masterGetStarted);
            m_finalStack->addWidget(m_masterPage);
        }
        m_finalStack->setCurrentWidget(m_masterPage);
    } else {
        m_finalStack->setCurrentWidget(m_allSetPage);
    }
    m_tabs->setTabText(OnboardingModel::totalPages - 1, last.title);
    if (m_model.currentPage() == OnboardingModel::totalPages - 1) {
        focusPage();
    }
}

void OnboardingView::complete() {
    if (m_model.completeOnboarding() == OnboardingModel::Completion::completed) {
        emit finished();
    }
}

void OnboardingView::showClientPrompt(bool showing) {
    if (!showing) {
        m_prompt->hide();
        return;
    }
    if (m_promptField->text() != m_model.draftEndpoint()) {
        m_promptField->setText(m_model.draftEndpoint());
    }
    if (!m_prompt->isVisible()) {
        m_prompt->open();
    }
    m_promptField->setFocus();
}
