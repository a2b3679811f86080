#pragma once

// Where the screenshot cases keep their pictures: $CORVENAL_SCREENSHOT_DIR
// (scripts/screenshots.sh sets it), or a temporary folder when it is unset.

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <utility>

class Preferences;
class QWidget;

namespace testsupport {

class ScreenshotDir {
public:
    // The folder of $CORVENAL_SCREENSHOT_DIR, made when missing; unset, a
    // temporary folder that goes away with this object.
    ScreenshotDir();

    // True when $CORVENAL_SCREENSHOT_DIR asks for the pictures (a case that
    // is only worth its time for them skips itself otherwise).
    bool requested() const { return !m_temp; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const;

    // Writes a grab of `widget` as the PNG file `name`; false when it failed.
    bool save(QWidget& widget, const QString& name) const;

    // For each {theme, file}: sets the appearance preference to the theme,
    // lets it apply (the pending events, or `settle` of them) and saves a grab
    // of `widget`; false when any file failed.
    bool saveInThemes(Preferences& prefs, QWidget& widget,
                      std::initializer_list<std::pair<const char*, const char*>> shots,
                      std::chrono::milliseconds settle = std::chrono::milliseconds(0)) const;

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_path;
};

} // namespace testsupport
