// Ctrl+A Ctrl+C of a 1 GB document through the system clipboard, and what it
// costs another program to read the copy back as plain text.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>
#include <string>

#include "bench_support.h"
#include "qt_bench_main.h"
#include "toolkit/controls.h"

using namespace toolkit;

namespace {

using bench::kMiB;

TextBox& oneGigabyte() {
    static TextBox* box = [] {
        auto* made = new TextBox(nullptr);
        made->setText(
            bench::filled("Caf\xC3\xA9 cr\xC3\xA8me, d\xC3\xA9j\xC3\xA0 vu.\r\n", 1024 * kMiB));
        made->resize(600, 400);
        made->show();
        QApplication::processEvents();
        return made;
    }();
    return *box;
}

void key(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(widget, &press);
}

// peak_MiB: how far the process's high-water mark rose during the copy;
// held_MiB: what it holds more once the copy is on the clipboard.
void BM_CopyAll1GB(benchmark::State& state) {
    TextBox& box = oneGigabyte();
    long peak = 0;
    long held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QApplication::clipboard()->clear();
        box.setCaretPosition(0);
        bench::resetPeak();
        const long before = bench::statusKiB("VmRSS");
        const long peakBefore = bench::peakKiB();
        state.ResumeTiming();
        key(&box, Qt::Key_A);
        key(&box, Qt::Key_C);
        state.PauseTiming();
        peak = std::max(peak, bench::peakKiB() - peakBefore);
        held = std::max(held, bench::statusKiB("VmRSS") - before);
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["held_MiB"] = static_cast<double>(held) / 1024.0;
    if (!QApplication::clipboard()->mimeData()->hasText()) {
        state.SkipWithError("the copy left no text on the clipboard");
    }
}
BENCHMARK(BM_CopyAll1GB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Another program reading the copy as plain text: the work the copy put off.
void BM_ReadCopiedText1GB(benchmark::State& state) {
    TextBox& box = oneGigabyte();
    QApplication::clipboard()->clear();
    box.selectAll();
    key(&box, Qt::Key_C);
    long peak = 0;
    qsizetype read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::resetPeak();
        const long peakBefore = bench::peakKiB();
        state.ResumeTiming();
        read = QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")).size();
        state.PauseTiming();
        peak = std::max(peak, bench::peakKiB() - peakBefore);
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    if (read < static_cast<qsizetype>(900 * kMiB)) {
        state.SkipWithError("the plain text read back is short");
    }
}
BENCHMARK(BM_ReadCopiedText1GB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
