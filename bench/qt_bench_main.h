#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <functional>

namespace bench {

// The main of a benchmark of widgets: an offscreen application unless the
// environment names a platform, then the benchmarks asked for.
// `atEnd` runs while the application still lives, to drop the widgets that a
// benchmark keeps across its runs.
inline int runWidgetBenchmarks(int argc, char** argv, const std::function<void()>& atEnd = {}) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (atEnd) {
        atEnd();
    }
    return 0;
}

}  // namespace bench
