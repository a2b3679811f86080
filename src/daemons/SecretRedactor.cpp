/*
 * Collects distinct secrets sorted by length and replaces them in a text one after another.
 */
#include "daemons/SecretRedactor.h"

#include <algorithm>

void SecretRedactor::add(const QString& secret) {
    if (secret.isEmpty() || m_secrets.contains(secret)) {
        return;
    }
    m_secrets.append(secret);
    // If "abc" were replaced before "abcdef", the tail "def" would stay readable.
    std::stable_sort(m_secrets.begin(), m_secrets.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString SecretRedactor::redact(QString text) const {
    for (const QString& secret : m_secrets) {
        text.replace(secret, mask());
    }
    return text;
}
