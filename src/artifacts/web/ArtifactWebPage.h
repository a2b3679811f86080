#pragma once

// A page of the artifact profile that goes nowhere by itself: it accepts only
// the one navigation its view asked for, opens no window, grants no
// permission and picks no file.

#include <QUrl>
#include <QWebEnginePage>

class ArtifactWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit ArtifactWebPage(QObject* parent = nullptr);

    // Loads `url`; the page refuses every later navigation until the next call.
    void loadOnce(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    QUrl m_allowedUrl;
};
