// What a screen reader's questions cost the text view on a big document: each
// should cost what its range costs, not what the whole text does.
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <string>

#include "bench_support.h"
#include "qt_bench_main.h"
#include "toolkit/textview.h"

using namespace toolkit;

namespace {

using bench::kMiB;

const std::string& lines100MB() {
    static const std::string text = bench::filled(
        "The quick brown fox jumps over the lazy dog. Then it naps a while.\r\n", 100 * kMiB);
    return text;
}

// A shown view of 100 MB and its accessible text, the caret in the middle.
struct Read {
    TextView view;
    QAccessibleInterface* access = nullptr;
    QAccessibleTextInterface* text = nullptr;
    int middle = 0;
    Read() {
        view.resize(800, 600);
        view.setText(std::string(lines100MB()));
        view.show();
        QApplication::processEvents();
        access = QAccessible::queryAccessibleInterface(&view);
        text = access->textInterface();
        middle = text->characterCount() / 2 + 7;
        view.setCaretPosition(static_cast<std::size_t>(middle));
    }
};

void BM_AccessibleWordAt100MB(benchmark::State& state) {
    Read read;
    int start = 0, end = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            read.text->textAtOffset(read.middle, QAccessible::WordBoundary, &start, &end));
    }
}
BENCHMARK(BM_AccessibleWordAt100MB)->Unit(benchmark::kMicrosecond);

void BM_AccessibleSentenceAfter100MB(benchmark::State& state) {
    Read read;
    int start = 0, end = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            read.text->textAfterOffset(read.middle, QAccessible::SentenceBoundary, &start, &end));
    }
}
BENCHMARK(BM_AccessibleSentenceAfter100MB)->Unit(benchmark::kMicrosecond);

void BM_AccessibleCharBefore100MB(benchmark::State& state) {
    Read read;
    int start = 0, end = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            read.text->textBeforeOffset(read.middle, QAccessible::CharBoundary, &start, &end));
    }
}
BENCHMARK(BM_AccessibleCharBefore100MB)->Unit(benchmark::kMicrosecond);

void BM_AccessibleAttributes100MB(benchmark::State& state) {
    Read read;
    int start = 0, end = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read.text->attributes(read.middle, &start, &end));
    }
}
BENCHMARK(BM_AccessibleAttributes100MB)->Unit(benchmark::kMicrosecond);

// The whole text, asked again while nothing changed.
void BM_AccessibleValueAgain100MB(benchmark::State& state) {
    Read read;
    benchmark::DoNotOptimize(read.access->text(QAccessible::Value));
    for (auto _ : state) {
        benchmark::DoNotOptimize(read.access->text(QAccessible::Value));
    }
}
BENCHMARK(BM_AccessibleValueAgain100MB)->Unit(benchmark::kMicrosecond);

// A letter and a Backspace with a screen reader listening: each tells what
// came and what went.
void BM_KeystrokeHeard100MB(benchmark::State& state) {
    Read read;
    QAccessible::setActive(true);
    for (auto _ : state) {
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&read.view, &letter);
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&read.view, &back);
    }
    QAccessible::setActive(false);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeHeard100MB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
