#pragma once

// The import sheet's content: the title, the hint, the path-or-URL field with
// "Browse", the failure of the last import and the two buttons. It shows and
// forwards the page model's import state.

#include <QWidget>

class KnowledgeHubModel;
class QLabel;
class QLineEdit;
class QPushButton;

class KnowledgeImportSheet : public QWidget {
    Q_OBJECT
public:
    KnowledgeImportSheet(KnowledgeHubModel& model, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const { return m_error; }

    // Reads the model and the node role again.
    void refresh();

signals:
    void browseRequested();

private:
    KnowledgeHubModel& m_model;
    QLineEdit* m_field = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_error = nullptr;
};
