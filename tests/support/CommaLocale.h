#pragma once

// For the length of a test, the user's locale writes a decimal comma: Qt's
// default locale always, the C locale where the machine has such a locale.

#include <QLocale>

#include <clocale>
#include <string>

namespace testsupport {

class CommaLocale {
public:
    CommaLocale() : m_qt(QLocale()) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_c = old ? old : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                m_cSwitched = true;
                break;
            }
        }
    }
    ~CommaLocale() {
        QLocale::setDefault(m_qt);
        std::setlocale(LC_ALL, m_c.c_str());
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool cSwitched() const { return m_cSwitched; }

private:
    QLocale m_qt;
    std::string m_c;
    bool m_cSwitched = false;
};

} // namespace testsupport
