#pragma once

// The one web profile every artifact page runs in: off the record (no
// cookies, cache or storage on disk), with the application's scheme handler
// and the interceptor that refuses everything outside it.

class ArtifactRequestInterceptor;
class ArtifactSchemeHandler;
class QWebEngineProfile;

class ArtifactWebProfile {
public:
    // Made on first use, after the QApplication; it lives as long as it does.
    static ArtifactWebProfile& shared();
    // Whether shared() has made it (and so started the web engine).
    static bool isMade();

    QWebEngineProfile* profile() const { return m_profile; }
    ArtifactSchemeHandler* schemeHandler() const { return m_handler; }
    ArtifactRequestInterceptor* interceptor() const { return m_interceptor; }

private:
    ArtifactWebProfile();

    QWebEngineProfile* m_profile = nullptr;
    ArtifactSchemeHandler* m_handler = nullptr;
    ArtifactRequestInterceptor* m_interceptor = nullptr;
};
