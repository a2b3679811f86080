/*
 * Builds the text of the proxy's YAML configuration in memory. modelServerAddress turns a stored
 * endpoint into a URL, and configurationText puts such a URL into the local routes, passing each
 * value through yamlQuoted. It uses the address as given, so the endpoint has to be normalised
 * before the call.
 */
#include "daemons/ProxyConfiguration.h"

#include <QStringList>

namespace proxyconfig {

QString modelServerAddress(const std::optional<QString>& endpoint) {
    if (!endpoint || endpoint->isEmpty()) {
        return QStringLiteral("http://localhost:11434");
    }
    if (endpoint->startsWith(QLatin1String("http"))) {
        return *endpoint;
    }
    return QStringLiteral("http://") + *endpoint;
}

QString yamlQuoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029) {
                out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString configurationText(const QString& address, const QString& masterKey) {
    struct Route {
        const char* name;
        const char* model;
        bool local;
        const char* key;
    };
    // A key of the form os.environ/NAME makes LiteLLM read that environment variable, so the cloud
    // keys themselves stay out of the text. Only rows marked local get an api_base.
    static const Route routes[] = {
        {"ollama/*", "ollama/*", true, "ollama"},
        {"ollama---*", "ollama/*", true, "ollama"},
        {"anthropic---*", "anthropic/*", false, "os.environ/ANTHROPIC_API_KEY"},
        {"claude---*", "anthropic/*", false, "os.environ/ANTHROPIC_API_KEY"},
        {"openai---*", "openai/*", false, "os.environ/OPENAI_API_KEY"},
        {"openai_compatible---*", "openai/*", false, "os.environ/OPENAI_API_KEY"},
    };
    QStringList lines{QStringLiteral("model_list:")};
    for (const Route& r : routes) {
        lines << QStringLiteral("  - model_name: ") + yamlQuoted(QLatin1String(r.name));
        lines << QStringLiteral("    litellm_params:");
        lines << QStringLiteral("      model: ") + yamlQuoted(QLatin1String(r.model));
        if (r.local) {
            lines << QStringLiteral("      api_base: ") + yamlQuoted(address);
        }
        lines << QStringLiteral("      api_key: ") + yamlQuoted(QLatin1String(r.key));
    }
    // The master key stands here in clear, so the returned text is itself a secret.
    lines << QString() << QStringLiteral("general_settings:") << QStringLiteral("  master_key: ") + yamlQuoted(masterKey);
    return lines.join(QLatin1Char('\n'));
}

} // namespace proxyconfig
