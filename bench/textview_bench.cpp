// The text view's costs on big documents and on one long line, each step
// measured with the repaint it asks for, over an offscreen window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <memory>
#include <random>
#include <string>

#include "bench_support.h"
#include "qt_bench_main.h"
#include "shown_view.h"
#include "textview_probe.h"
#include "toolkit/textview.h"

using namespace toolkit;

namespace {

using bench::kKiB;
using bench::kMiB;
using bench::Shown;

// Lines of ordinary text, CR LF after each, `size` bytes in all.
std::string shortLines(std::size_t size) {
    return bench::filled("The quick brown fox jumps over the lazy dog, then naps a while.\r\n",
                         size);
}

// One line of words, as a minified file has.
std::string oneLine(std::size_t size) {
    return bench::filled("var a=function(b){return b+1};", size);
}

const std::string& cachedShortLines(std::size_t size) {
    static std::string text;
    if (text.size() != size) {
        text = shortLines(size);
    }
    return text;
}

// setText and the first paint.
void open(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<TextView>();
        view->resize(800, 600);
        view->show();
        QApplication::processEvents();
        std::string copy = text;
        state.ResumeTiming();
        view->setText(std::move(copy));
        view->viewport()->repaint();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Open100MBShortLines(benchmark::State& state) {
    open(state, cachedShortLines(100 * kMiB));
}
BENCHMARK(BM_Open100MBShortLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Open5MBLine(benchmark::State& state) {
    open(state, oneLine(5 * kMiB));
}
BENCHMARK(BM_Open5MBLine)->Unit(benchmark::kMillisecond)->Iterations(5);

// A letter and a Backspace in the middle of the text, each repainted over the
// offscreen platform (no window system to draw into): the pair is timed.
void BM_LetterAndBackspaceOffscreenPaint(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) * kKiB;
    Shown shown(state.range(1) ? oneLine(size) : cachedShortLines(size));
    shown.view.setCaretPosition(shown.view.document().charCount() / 2);
    shown.paint();
    for (auto _ : state) {
        shown.key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        shown.paint();
        shown.key(Qt::Key_Backspace);
        shown.paint();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_LetterAndBackspaceOffscreenPaint)
    ->ArgNames({"KiB", "oneLine"})
    ->Args({1, 0})
    ->Args({100 * 1024, 0})
    ->Args({5 * 1024, 1})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// One line of characters that measure nothing or almost nothing: NUL bytes,
// zero-width spaces, or combining marks. None may make a paint lay out more
// than is shown.
std::string nulLine(std::size_t size) {
    return std::string(size, '\0');
}

std::string zeroWidthLine(std::size_t size) {
    return bench::repeated("\xE2\x80\x8B", size);  // U+200B
}

std::string invisibleLine(int kind, std::size_t size) {
    switch (kind) {
        case 0:
            return nulLine(size);
        case 1:
            return zeroWidthLine(size);
        default: {
            std::string text(1, 'e');
            text += bench::repeated("\xCC\x81", size - 1);  // U+0301
            return text;
        }
    }
}

void BM_OpenInvisibleLine(benchmark::State& state) {
    open(state, invisibleLine(static_cast<int>(state.range(0)), 16 * kMiB));
}
// kind: 0 NUL, 1 zero-width spaces, 2 combining marks.
BENCHMARK(BM_OpenInvisibleLine)
    ->ArgNames({"kind"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// End, then Home, on one 16 MB line of NUL bytes or zero-width spaces.
void BM_HomeEndInvisibleLine(benchmark::State& state) {
    Shown shown(invisibleLine(static_cast<int>(state.range(0)), 16 * kMiB));
    for (auto _ : state) {
        shown.key(Qt::Key_End);
        shown.paint();
        shown.key(Qt::Key_Home);
        shown.paint();
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["held_chars"] =
        static_cast<double>(TextViewProbe::charsHeld(TextViewProbe::layout(shown.view)));
}
BENCHMARK(BM_HomeEndInvisibleLine)
    ->ArgNames({"kind"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// A letter and a Backspace at the end of such a line, each repainted.
void BM_KeystrokeInvisibleLine(benchmark::State& state) {
    Shown shown(invisibleLine(static_cast<int>(state.range(0)), 16 * kMiB));
    shown.key(Qt::Key_End);
    shown.paint();
    for (auto _ : state) {
        shown.key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        shown.paint();
        shown.key(Qt::Key_Backspace);
        shown.paint();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeInvisibleLine)
    ->ArgNames({"kind"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// End, then Home, on one 5 MB line.
void BM_HomeEnd5MBLine(benchmark::State& state) {
    Shown shown(oneLine(5 * kMiB));
    for (auto _ : state) {
        shown.key(Qt::Key_End);
        shown.paint();
        shown.key(Qt::Key_Home);
        shown.paint();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HomeEnd5MBLine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A click somewhere along one 5 MB line: scrolled there, painted, clicked.
void BM_Click5MBLine(benchmark::State& state) {
    Shown shown(oneLine(5 * kMiB));
    QScrollBar* bar = shown.view.horizontalScrollBar();
    std::mt19937 random(7);
    QWidget* port = shown.view.viewport();
    for (auto _ : state) {
        bar->setValue(static_cast<int>(random() % static_cast<unsigned>(bar->maximum() + 1)));
        shown.paint();
        const QPointF at(300, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &release);
        shown.paint();
    }
    // What stays laid out after clicks all along the line.
    state.counters["held_chars"] =
        static_cast<double>(TextViewProbe::charsHeld(TextViewProbe::layout(shown.view)));
}
BENCHMARK(BM_Click5MBLine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_PageDown100MB(benchmark::State& state) {
    Shown shown(cachedShortLines(100 * kMiB));
    const std::size_t end = shown.view.document().charCount();
    for (auto _ : state) {
        shown.key(Qt::Key_PageDown);
        shown.paint();
        if (shown.view.caretPosition() == end) {
            state.PauseTiming();
            shown.key(Qt::Key_Home, Qt::ControlModifier);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PageDown100MB)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Ctrl+End from the top, or Ctrl+Home from the end, with its repaint; the
// way back is untimed.
void ctrlJump(benchmark::State& state, Qt::Key timed, Qt::Key back) {
    Shown shown(cachedShortLines(100 * kMiB));
    for (auto _ : state) {
        state.PauseTiming();
        shown.key(back, Qt::ControlModifier);
        shown.paint();
        state.ResumeTiming();
        shown.key(timed, Qt::ControlModifier);
        shown.paint();
    }
}
void BM_CtrlEnd100MB(benchmark::State& state) {
    ctrlJump(state, Qt::Key_End, Qt::Key_Home);
}
void BM_CtrlHome100MB(benchmark::State& state) {
    ctrlJump(state, Qt::Key_Home, Qt::Key_End);
}
BENCHMARK(BM_CtrlEnd100MB)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_CtrlHome100MB)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// What one blink costs: the repaint of the caret's rectangle, in the middle of
// one 5 MB line.
void BM_CaretBlink5MBLine(benchmark::State& state) {
    Shown shown(oneLine(5 * kMiB));
    shown.view.setCaretPosition(shown.view.document().charCount() / 2);
    shown.paint();
    const long before = shown.count.paints;
    for (auto _ : state) {
        shown.view.viewport()->update(shown.view.caretRect());
        shown.paint();
    }
    state.counters["paints_per_blink"] =
        static_cast<double>(shown.count.paints - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CaretBlink5MBLine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
