#pragma once

// Stands in for the desktop's web handler: records every address the
// application asks to open.

#include <QList>
#include <QObject>
#include <QUrl>

class UrlOpenSpy : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};
