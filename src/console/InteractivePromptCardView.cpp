#include "console/InteractivePromptCardView.h"

#include "console/ConsoleColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

InteractivePromptCardView::InteractivePromptCardView(std::vector<InteractiveQuestion> questions,
                                                     SubmitCallback onSubmit, std::function<void()> onCancel,
                                                     QWidget* parent)
    : QFrame(parent), m_state(std::move(questions)), m_onSubmit(std::move(onSubmit)),
      m_onCancel(std::move(onCancel)) {
    setObjectName(QStringLiteral("interactive_prompt_card"));
    setAccessibleName(QStringLiteral("Agent has a question"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    m_header = new QLabel(QStringLiteral("? Agent Question"), this);
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    column->addWidget(m_header);

    const auto& qs = m_state.questions();
    for (int qi = 0; qi < static_cast<int>(qs.size()); ++qi) {
        const InteractiveQuestion& q = qs[static_cast<std::size_t>(qi)];
        auto* block = new QVBoxLayout();
        block->setSpacing(8);
        block->setContentsMargins(0, 0, 0, 4);
        auto* text = new QLabel(QString::fromStdString(q.question), this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(bold);
        block->addWidget(text);
        std::vector<QPushButton*> row;
        for (const InteractiveQuestionOption& option : q.options) {
            auto* button = new QPushButton(this);
            button->setFlat(true);
            button->setAccessibleName(QString::fromStdString(option.text));
            const std::string id = option.id;
            const bool multi = q.isMultiSelect;
            connect(button, &QPushButton::clicked, this, [this, qi, id, multi] {
                m_state.toggleOption(qi, id, multi);
                refresh();
            });
            block->addWidget(button);
            row.push_back(button);
        }
        m_options.push_back(std::move(row));
        auto* field = new QLineEdit(this);
        field->setPlaceholderText(q.options.empty() ? QStringLiteral("Type your answer...")
                                                    : QStringLiteral("Or add a comment (optional)..."));
        connect(field, &QLineEdit::textChanged, this,
                [this, qi](const QString& t) { m_state.setFreeform(qi, t.toStdString()); });
        block->addWidget(field);
        m_fields.push_back(field);
        column->addLayout(block);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->setContentsMargins(0, 4, 0, 0);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAccessibleName(QStringLiteral("Cancel Question"));
    m_submit = new QPushButton(this);
    m_submit->setAccessibleName(QStringLiteral("Submit Answer"));
    m_submit->setDefault(false);
    m_submit->setAutoDefault(false);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_submit, 1);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_onCancel(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { m_onSubmit(m_state.responses()); });
    applyTheme();
    refresh();
}

void InteractivePromptCardView::applyTheme() {
    m_header->setStyleSheet(QStringLiteral("color: %1;").arg(ConsoleColors::accent().current().name()));
    const QString option = QStringLiteral("text-align: left; padding: 8px; border-radius: 8px; color: %1;")
                               .arg(ConsoleColors::textPrimary().current().name());
    for (const auto& row : m_options) {
        for (QPushButton* button : row) {
            button->setStyleSheet(option);
        }
    }
    update();
}

QPushButton* InteractivePromptCardView::optionButton(int questionIndex, int optionIndex) const {
    return m_options.at(static_cast<std::size_t>(questionIndex)).at(static_cast<std::size_t>(optionIndex));
}

void InteractivePromptCardView::setSubmitting(bool submitting) {
    m_submitting = submitting;
    refresh();
}

void InteractivePromptCardView::setConfirmed(bool confirmed) {
    m_confirmed = confirmed;
    refresh();
}

void InteractivePromptCardView::refresh() {
    const bool enabled = !m_submitting && m_confirmed;
    const auto& qs = m_state.questions();
    for (std::size_t qi = 0; qi < qs.size(); ++qi) {
        for (std::size_t oi = 0; oi < qs[qi].options.size(); ++oi) {
            QPushButton* b = m_options[qi][oi];
            const bool chosen = m_state.isChosen(static_cast<int>(qi), qs[qi].options[oi].id);
            const QString mark = qs[qi].isMultiSelect
                                     ? (chosen ? QStringLiteral("\u2611") : QStringLiteral("\u2610"))
                                     : (chosen ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB"));
            b->setText(mark + QLatin1Char(' ') + QString::fromStdString(qs[qi].options[oi].text));
            b->setCheckable(true);
            b->setChecked(chosen);
            b->setEnabled(enabled);
        }
        m_fields[qi]->setEnabled(enabled);
    }
    m_submit->setText(m_submitting ? QStringLiteral("Submitting...") : QStringLiteral("Submit"));
    m_submit->setEnabled(enabled);
    m_cancel->setEnabled(enabled);
}

void InteractivePromptCardView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(path, ConsoleColors::withAlpha(ConsoleColors::accent(), 0.1));
    p.setPen(QPen(ConsoleColors::withAlpha(ConsoleColors::accent(), 0.3), 1));
    p.drawPath(path);
    QFrame::paintEvent(event);
}
