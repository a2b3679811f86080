#include "console/ConsoleComposer.h"

#include "console/ConsoleColors.h"
#include "console/ConsoleComposerLogic.h"
#include "console/GatewayConsoleViewModel.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kMaxLines = 8;
constexpr int kSuggestionsMaxHeight = 150;
constexpr int kCommandRole = Qt::UserRole + 1;
} // namespace

ConsoleComposer::ConsoleComposer(GatewayConsoleViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_suggestions = new QListWidget(this);
    m_suggestions->setMaximumHeight(kSuggestionsMaxHeight);
    m_suggestions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_suggestions->hide();
    connect(m_suggestions, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int i = item->data(kCommandRole).toInt();
        const auto& commands = m_viewModel.slashCommands();
        if (i >= 0 && i < static_cast<int>(commands.size())) {
            setInputPrompt(composer::appliedSuggestion(commands[static_cast<std::size_t>(i)]));
            m_field->setFocus();
        }
    });
    column->addWidget(m_suggestions);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(12, 12, 12, 12);
    m_field = new QPlainTextEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Message agent..."));
    m_field->setTabChangesFocus(true);
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1, Qt::AlignBottom);
    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    QFont big = m_button->font();
    big.setPointSize(20);
    m_button->setFont(big);
    row->addWidget(m_button, 0, Qt::AlignBottom);
    column->addLayout(row);

    // Wrapped lines count too: the height follows the laid-out text.
    connect(m_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ConsoleComposer::fitHeight);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        refresh();
        refreshSuggestions();
    });
    connect(m_button, &QToolButton::clicked, this, [this] {
        if (m_viewModel.isStreaming()) {
            m_viewModel.interruptStreaming();
        } else {
            sendMessage();
        }
    });
    connect(&viewModel, &GatewayConsoleViewModel::activityChanged, this, &ConsoleComposer::refresh);
    connect(&viewModel, &GatewayConsoleViewModel::connectionChanged, this, &ConsoleComposer::refresh);
    connect(&viewModel, &GatewayConsoleViewModel::slashCommandsChanged, this,
            &ConsoleComposer::refreshSuggestions);
    // The field empties on send; a send that fails gives the text back.
    connect(&viewModel, &GatewayConsoleViewModel::messageNotSent, this,
            [this](const QString& text) { setInputPrompt(composer::restoredInput(inputPrompt(), text)); });
    applyTheme();
    fitHeight();
}

void ConsoleComposer::applyTheme() {
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 16px; "
                       "padding: 8px; }")
            .arg(ConsoleColors::cardBackground().current().name(),
                 ConsoleColors::withAlpha(ConsoleColors::border(), 0.5).name(QColor::HexArgb)));
    refresh();
}

QString ConsoleComposer::inputPrompt() const {
    return m_field->toPlainText();
}

void ConsoleComposer::setInputPrompt(const QString& text) {
    m_field->setPlainText(text);
    QTextCursor cursor = m_field->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_field->setTextCursor(cursor);
}

void ConsoleComposer::sendMessage() {
    const QString text = composer::trimmedMessage(inputPrompt());
    if (text.isEmpty() || !m_viewModel.isConnected()) {
        return;
    }
    m_viewModel.submitMessage(text.toStdString());
    setInputPrompt(QString());
}

bool ConsoleComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            sendMessage();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConsoleComposer::refresh() {
    const bool streaming = m_viewModel.isStreaming();
    const bool disabled = composer::isSendDisabled(inputPrompt(), streaming, m_viewModel.isConnected());
    m_button->setText(streaming ? QStringLiteral("\u25A0") : QStringLiteral("\u2191"));
    m_button->setEnabled(!disabled);
    QColor color = streaming  ? ConsoleColors::error().current()
                   : disabled ? ConsoleColors::withAlpha(ConsoleColors::textSecondary(), 0.5)
                              : ConsoleColors::accent().current();
    m_button->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(color.name(QColor::HexArgb)));
    m_button->setAccessibleName(streaming ? QStringLiteral("Stop") : QStringLiteral("Send Message"));
    m_button->setAccessibleDescription(
        streaming ? QStringLiteral("Stops the agent from continuing its current response")
                  : QStringLiteral("Sends the typed message to the agent"));
}

void ConsoleComposer::refreshSuggestions() {
    const auto& commands = m_viewModel.slashCommands();
    const QString input = inputPrompt();
    m_suggestions->clear();
    if (!composer::showsSuggestions(input, !commands.empty())) {
        m_suggestions->hide();
        return;
    }
    const QString query = input;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (composer::filteredCommands({commands[i]}, query).empty()) {
            continue;
        }
        const SlashCommand& c = commands[i];
        QString label = QString::fromStdString(c.slashCommand);
        if (c.generated) {
            label += QStringLiteral("  [Generated]");
        }
        if (c.description) {
            label += QLatin1Char('\n') + QString::fromStdString(*c.description);
        }
        auto* item = new QListWidgetItem(label, m_suggestions);
        item->setData(kCommandRole, static_cast<int>(i));
    }
    m_suggestions->setVisible(m_suggestions->count() > 0);
}

void ConsoleComposer::fitHeight() {
    // Measured with the style sheet's border and padding in place.
    m_field->ensurePolished();
    const QFontMetrics fm(m_field->font());
    const int lines = static_cast<int>(m_field->document()->size().height());
    const int shown = std::clamp(lines, 1, kMaxLines);
    // The contents margins hold the frame: border and padding.
    const QMargins margins = m_field->contentsMargins();
    const int chrome = margins.top() + margins.bottom() +
                       2 * static_cast<int>(std::ceil(m_field->document()->documentMargin()));
    // The field is as tall as its text up to eight lines, so a scroll bar
    // only has a use, and a place, beyond that.
    m_field->setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_field->setFixedHeight(shown * fm.lineSpacing() + chrome);
}
