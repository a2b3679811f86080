#pragma once

// The web view under the three artifact renderers: a locked-down page of the
// shared artifact profile on a transparent background. Each show builds the
// page anew and reloads it; nothing of the previous page is kept but its URL,
// retracted when the next one is shown.

#include <QUrl>
#include <QWebEngineView>

class ArtifactWebPage;

class ArtifactWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit ArtifactWebView(QWidget* parent = nullptr);
    ~ArtifactWebView() override;

    ArtifactWebPage* artifactPage() const { return m_page; }

protected:
    // A fresh nonce for a page's inline script.
    static QString newNonce();
    void showPage(const QString& html);
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Follows the application's light or dark appearance, on the page shown
    // and on every page loaded after.
    void applyAppearance();

    ArtifactWebPage* m_page = nullptr;
    QUrl m_pageUrl;
};
