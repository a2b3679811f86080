#pragma once

// A private X display (Xvfb) on which a test runs the real executable and
// types into it through the XTEST extension, as a user at the keyboard. The
// X libraries are opened at run time, so the tests build without their
// headers; without Xvfb or libXtst the display reports itself unavailable
// and the test skips.

#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <dlfcn.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace apptest {

class VirtualDisplay {
public:
    // The keysyms this test types.
    static constexpr unsigned long kLeft = 0xff51;
    static constexpr unsigned long kRight = 0xff53;
    static constexpr unsigned long kTab = 0xff09;
    static constexpr unsigned long kSpace = 0x20;

    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() {
        if (m_display && m_close) {
            m_close(m_display);
        }
        if (m_x11) {
            dlclose(m_x11);
        }
        if (m_xtst) {
            dlclose(m_xtst);
        }
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000)) {
                m_server.kill();
                m_server.waitForFinished(3000);
            }
        }
    }

    // Starts Xvfb on a free display number; the reason when it cannot.
    QString start() {
        m_x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        m_xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!m_x11 || !m_xtst) {
            return QStringLiteral("libX11 or libXtst is missing");
        }
        m_open = reinterpret_cast<OpenFn>(dlsym(m_x11, "XOpenDisplay"));
        m_close = reinterpret_cast<CloseFn>(dlsym(m_x11, "XCloseDisplay"));
        m_flush = reinterpret_cast<FlushFn>(dlsym(m_x11, "XFlush"));
        m_keycode = reinterpret_cast<KeycodeFn>(dlsym(m_x11, "XKeysymToKeycode"));
        m_fakeKey = reinterpret_cast<FakeKeyFn>(dlsym(m_xtst, "XTestFakeKeyEvent"));
        m_fakeMotion = reinterpret_cast<FakeMotionFn>(dlsym(m_xtst, "XTestFakeMotionEvent"));
        if (!m_open || !m_close || !m_flush || !m_keycode || !m_fakeKey || !m_fakeMotion) {
            return QStringLiteral("the X libraries lack a function this test uses");
        }
        // A display number nobody holds (neither its lock nor its socket).
        int number = 150 + int(::getpid() % 400);
        for (int tries = 0; tries < 50; ++tries, ++number) {
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
                break;
            }
        }
        m_name = QStringLiteral(":%1").arg(number);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("Xvfb"),
                       {m_name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1400x900x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(30000)) {
            return QStringLiteral("Xvfb cannot be started");
        }
        const QByteArray name = m_name.toLatin1();
        testsupport::waitUntil(
            [&] {
                m_display = m_open(name.constData());
                return m_display != nullptr || m_server.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(30));
        if (!m_display) {
            return QStringLiteral("Xvfb did not come up on ") + m_name;
        }
        return QString();
    }

    const QString& name() const { return m_name; }

    void movePointer(int x, int y) {
        m_fakeMotion(m_display, -1, x, y, 0);
        m_flush(m_display);
    }

    void key(unsigned long keysym) {
        const unsigned int code = m_keycode(m_display, keysym);
        m_fakeKey(m_display, code, 1, 0);
        m_fakeKey(m_display, code, 0, 0);
        m_flush(m_display);
    }

private:
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using FlushFn = int (*)(void*);
    using KeycodeFn = unsigned char (*)(void*, unsigned long);
    using FakeKeyFn = int (*)(void*, unsigned int, int, unsigned long);
    using FakeMotionFn = int (*)(void*, int, int, int, unsigned long);

    QProcess m_server;
    QString m_name;
    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    void* m_display = nullptr;
    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    FlushFn m_flush = nullptr;
    KeycodeFn m_keycode = nullptr;
    FakeKeyFn m_fakeKey = nullptr;
    FakeMotionFn m_fakeMotion = nullptr;
};

} // namespace apptest
