#pragma once

// A plain read-only stand-in for an endpoint row: its title and the endpoint
// text as stored (or as derived from the detected port), kept current. Shown
// where no row factory was given.

#include "settings/EndpointRowSpec.h"

#include <QWidget>

class Preferences;
class QLabel;

class EndpointRowPlaceholder : public QWidget {
    Q_OBJECT
public:
    EndpointRowPlaceholder(Preferences& preferences, EndpointRowSpec spec, QWidget* parent = nullptr);

    QString endpointText() const;

private:
    void refresh();

    Preferences& m_prefs;
    EndpointRowSpec m_spec;
    QLabel* m_title = nullptr;
    QLabel* m_endpoint = nullptr;
};
