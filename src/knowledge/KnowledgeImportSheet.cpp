/*
 * Builds the import form and mirrors the model's import state in it. Edits and button presses go
 * to the model, whose changed() signal brings refresh() to update the field, the Import button and
 * the error line. The sheet neither closes its window nor picks files: the page that hosts it does
 * the first when the model's flag falls and the second on browseRequested.
 */
#include "knowledge/KnowledgeImportSheet.h"

#include "widgets/ThemeManager.h"
#include "knowledge/KnowledgeHubModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

KnowledgeImportSheet::KnowledgeImportSheet(KnowledgeHubModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("knowledgeImportSheet"));
    setMinimumWidth(400);
    setAttribute(Qt::WA_StyledBackground, true);
    ThemeManager::setBackgroundRole(this, "background");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(30, 30, 30, 30);
    v->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("Import Knowledge"), this);
    title->setFont(ThemeManager::font(TextStyle::headline));
    title->setAlignment(Qt::AlignCenter);
    ThemeManager::setTextRole(title, "primary");
    v->addWidget(title);
    auto* hint = new QLabel(
        QStringLiteral("Choose a file on the Master node, or enter a path or URL directly."), this);
    hint->setFont(ThemeManager::font(TextStyle::subheadline));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    ThemeManager::setTextRole(hint, "secondary");
    v->addWidget(hint);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(16, 0, 16, 0);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("File path or URL"));
    // textEdited fires for the user's typing but not for setText(), so the text that refresh()
    // writes into the field is not sent back to the model.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setImportFilePath(text); });
    row->addWidget(m_field, 1);
    m_browse = new QPushButton(QStringLiteral("Browse"), this);
    m_browse->setFont(ThemeManager::font(TextStyle::subheadline, QFont::Medium));
    connect(m_browse, &QPushButton::clicked, this, &KnowledgeImportSheet::browseRequested);
    row->addWidget(m_browse);
    v->addLayout(row);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("importError"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeColors::error.current().name()));
    v->addWidget(m_error);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelImport(); });
    buttons->addWidget(m_cancel);
    m_import = new QPushButton(QStringLiteral("Import"), this);
    // Return in the path field presses this button, as long as refresh() has left it enabled.
    m_import->setDefault(true);
    ThemeManager::makeProminent(m_import);
    connect(m_import, &QPushButton::clicked, this, [this] { m_model.startImport(); });
    buttons->addWidget(m_import);
    buttons->addStretch(1);
    v->addLayout(buttons);
    connect(&m_model, &KnowledgeHubModel::changed, this, &KnowledgeImportSheet::refresh);
    // Shows the model's present state from the start, such as a path that is already set. The
    // sheet is not visible yet, so the window is not resized here.
    refresh();
}

void KnowledgeImportSheet::refresh() {
    // Writing the text only when it differs matters while typing: setText() moves the cursor to
    // the end, so an edit in the middle of a path would otherwise lose its place at each change.
    if (m_field->text() != m_model.importFilePath()) {
        m_field->setText(m_model.importFilePath());
    }
    m_import->setText(m_model.isImporting() ? QStringLiteral("Importing…") : QStringLiteral("Import"));
    m_import->setEnabled(!m_model.isImportDisabled());
    // Visibility and text are set before the measuring below, because a layout leaves hidden
    // widgets out of its height.
    m_error->setVisible(m_model.importError().has_value());
    m_error->setText(m_model.importError().value_or(QString()));
    // The sheet's window grows to hold the wrapped error line. Asked of the
    // sheet's own layout, at once: the window's layout learns of the line
    // only after a turn of the event loop, and sized by it then the line
    // would be squeezed, cut at the top and the bottom.
    if (QWidget* top = window(); top != this && isVisible() && layout() && layout()->hasHeightForWidth()) {
        layout()->invalidate();
        // The second term is the height the window has beyond the sheet. With a window of 260, a
        // sheet of 240 and a layout that needs 290, the result is 290 + 20 = 310, so the window
        // grows to 310. It never shrinks here: a smaller result leaves the height alone.
        const int needed = layout()->totalHeightForWidth(width()) + (top->height() - height());
        if (needed > top->height()) {
            top->resize(top->width(), needed);
        }
    }
    // A Master chooses a local file, a Client one on the gateway's host.
    m_browse->setEnabled(true);
}
