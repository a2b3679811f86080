#pragma once

// The MCP hub's add/edit sheet content: the server's details, the transport
// picker with the command and arguments or the URL, and the environment
// rows. It edits the hub controller's form fields and holds no state of its
// own; Save and Cancel belong to the sheet that frames it.

#include <QWidget>

#include <vector>

class MCPHubController;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class MCPServerFormView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* commandTitle = "Command (e.g. npx, uvx, node)";
    static constexpr const char* argsTitle =
        "Args (comma-separated, e.g. -y,@modelcontextprotocol/server-github)";

    explicit MCPServerFormView(MCPHubController& hub, QWidget* parent = nullptr);

    // "Edit MCP Server" while a server is edited, else "Add MCP Server".
    static QString title(bool editing);

    QLineEdit* nameField() const { return m_name; }
    QComboBox* transportPicker() const { return m_transport; }
    // The command for "stdio", the URL for every other transport.
    QLineEdit* commandField() const { return m_command; }
    QLineEdit* argsField() const { return m_args; }
    QPushButton* addVariableButton() const { return m_addVariable; }
    struct EnvRow {
        QLineEdit* key;
        QLineEdit* value;
        QToolButton* reveal;
    };
    const std::vector<EnvRow>& envRows() const { return m_rows; }

signals:
    // A field changed: the sheet updates its Save button.
    void edited();

private:
    void showTransport();
    void addRow(std::size_t index);

    MCPHubController& m_hub;
    QLineEdit* m_name = nullptr;
    QComboBox* m_transport = nullptr;
    QLineEdit* m_command = nullptr;
    QLineEdit* m_args = nullptr;
    QVBoxLayout* m_rowsColumn = nullptr;
    QPushButton* m_addVariable = nullptr;
    std::vector<EnvRow> m_rows;
};
