#pragma once

// Takes the secrets the supervisor hands to its daemons (the proxy's master
// key, provider API keys) out of any text shown or recorded from their
// output. A secret once handed over stays known for the life of the process:
// output written before a later launch may still hold it.

#include <QString>
#include <QStringList>

class SecretRedactor {
public:
    // What stands in a text where a secret was.
    static QString mask() { return QStringLiteral("[REDACTED]"); }

    // Empty secrets are ignored; a secret is kept once.
    void add(const QString& secret);
    bool isEmpty() const { return m_secrets.isEmpty(); }

    // `text` with every occurrence of every secret replaced by mask(); the
    // longest first, so a secret that contains another goes whole.
    QString redact(QString text) const;

private:
    QStringList m_secrets; // longest first
};
