#pragma once

// The main() of the benchmarks: the registered cases run offscreen, inside a
// QApplication whose log goes to memory, with the allocator bounded as the
// application's start bounds it.

#include "core/AppLogger.h"
#include "core/MemoryRelease.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

// `beforeApplication` runs once the platform is set and before the
// QApplication exists (what the web engine must read at start-up).
inline int runBenchmarksOffscreen(int argc, char** argv, void (*beforeApplication)() = nullptr) {
    // First, while this is the only thread, as the application's main does:
    // the store's figures depend on how the allocator keeps the pages its
    // connections' caches let go of at every other connection's commit.
    memoryrelease::boundArenas();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (beforeApplication != nullptr) {
        beforeApplication();
    }
    QApplication app(argc, argv);
    AppLogger::shared().setSink(std::make_shared<MemoryLogSink>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
