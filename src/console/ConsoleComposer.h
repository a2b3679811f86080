#pragma once

// The bottom of the console: slash-command suggestions while a command is
// typed, a text field that grows from one to eight lines, and one button that
// sends or, while the agent works, stops it. Return sends; Shift+Return
// inserts a line break.

#include <QWidget>

class GatewayConsoleViewModel;
class QListWidget;
class QPlainTextEdit;
class QToolButton;

class ConsoleComposer : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleComposer(GatewayConsoleViewModel& viewModel, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return m_field; }
    QToolButton* sendButton() const { return m_button; }
    QListWidget* suggestions() const { return m_suggestions; }
    QString inputPrompt() const;
    void setInputPrompt(const QString& text);
    // The send action: trimmed, non-empty, connected; empties the field.
    void sendMessage();
    // Sets the colours of the current appearance.
    void applyTheme();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshSuggestions();
    void fitHeight();

    GatewayConsoleViewModel& m_viewModel;
    QPlainTextEdit* m_field = nullptr;
    QToolButton* m_button = nullptr;
    QListWidget* m_suggestions = nullptr;
};
