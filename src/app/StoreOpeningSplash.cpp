#include "app/StoreOpeningSplash.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

StoreOpeningSplash::StoreOpeningSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QApplication::applicationDisplayName());
    auto* layout = new QVBoxLayout(this);
    m_task = new QLabel(this);
    m_task->setTextFormat(Qt::PlainText);
    m_task->installEventFilter(this);
    m_bar = new QProgressBar(this);
    layout->addWidget(m_task);
    layout->addWidget(m_bar);
    setMinimumWidth(360);
}

void StoreOpeningSplash::showProgress(const StoreOpeningProgress& now) {
    m_task->setText(now.task.isEmpty() ? QStringLiteral("Opening the store") : now.task);
    if (now.percent < 0) {
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, 100);
        m_bar->setValue(now.percent);
    }
}

QString StoreOpeningSplash::task() const {
    return m_task->text();
}

int StoreOpeningSplash::percent() const {
    return m_bar->maximum() == 0 ? -1 : m_bar->value();
}

bool StoreOpeningSplash::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_task && event->type() == QEvent::Paint) {
        m_paintedTask = m_task->text();
    }
    return QWidget::eventFilter(watched, event);
}

StoreOpeningWait::StoreOpeningWait(Opening opening, QElapsedTimer started,
                                   std::chrono::milliseconds showAfter, QObject* parent)
    : QObject(parent), m_opening(std::move(opening)), m_started(started), m_showAfter(showAfter) {
    if (!m_started.isValid()) {
        m_started.start();
    }
    m_tick.setInterval(std::chrono::milliseconds(50));
    connect(&m_tick, &QTimer::timeout, this, &StoreOpeningWait::look);
    m_tick.start();
    look();
    // The window comes when it is due, not up to a tick later.
    const qint64 due = m_showAfter.count() - m_started.elapsed();
    if (!m_finished && due > 0) {
        QTimer::singleShot(std::chrono::milliseconds(due), this, &StoreOpeningWait::look);
    }
}

StoreOpeningWait::~StoreOpeningWait() {
    delete m_splash.data();
}

void StoreOpeningWait::look() {
    if (m_finished) {
        return;
    }
    if (m_opening.isOpen()) {
        m_finished = true;
        m_tick.stop();
        delete m_splash.data();
        emit ended();
        return;
    }
    if (m_started.elapsed() < m_showAfter.count()) {
        return;
    }
    if (!m_splash) {
        m_splash = new StoreOpeningSplash;
        m_splash->showProgress(m_opening.progress());
        m_splash->show();
        m_shown = true;
        return;
    }
    m_splash->showProgress(m_opening.progress());
}

namespace storeopening {

void waitShowingProgress(const QElapsedTimer& started) {
    // Until the opening reports a long task of its own (a compaction), this
    // thread only waits: no event of the application runs while the opening
    // thread still builds the store's objects for it.
    while (!sharedModelContainerIsOpen() && storeOpeningProgress().task.isEmpty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (sharedModelContainerIsOpen()) {
        return;
    }
    StoreOpeningWait wait({&sharedModelContainerIsOpen, &storeOpeningProgress}, started,
                          std::chrono::milliseconds(300));
    // Events one by one rather than a nested loop: a quit asked meanwhile
    // (a signal) is the application's to honour, and ends no loop here.
    while (!wait.finished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace storeopening
