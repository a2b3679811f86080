#pragma once

// The client prompt: the Master's gateway URL, typed straight into
// "antigravityEndpoint" (each edit is stored at once), and "Save", which
// derives the Claude and config server endpoints from it. There is no cancel
// button; Escape closes the prompt and keeps what was typed.

#include <QDialog>

class EndpointBookkeeper;
class Preferences;
class QLineEdit;

class ClientGatewayPrompt : public QDialog {
    Q_OBJECT
public:
    ClientGatewayPrompt(Preferences& preferences, EndpointBookkeeper& bookkeeper, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }

private:
    Preferences& m_prefs;
    QLineEdit* m_field = nullptr;
};
