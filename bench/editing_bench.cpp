// What the caret keys, Delete and a double-click cost where a line is long
// or mixes directions, each step measured with the repaint it asks for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <string>

#include "bench_support.h"
#include "qt_bench_main.h"
#include "shown_view.h"
#include "toolkit/textview.h"

using namespace toolkit;

namespace {

using bench::kMiB;

// Shown, with the caret in the middle of the first line.
struct Shown : bench::Shown {
    explicit Shown(std::string text) : bench::Shown(std::move(text)) {
        const text::Document& document = view.document();
        view.setCaretPosition(document.charOf(document.lineEnd(0)) / 2);
        QApplication::processEvents();
    }
};

// One line of words, as a minified file has.
std::string oneLine(std::size_t size) {
    return bench::filled("var a=function(b){return b+1};", size);
}

// Hebrew words among Latin ones, in lines of some 2,000 characters.
std::string mixedLines(std::size_t lines) {
    const std::string line = bench::repeated(
        "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D (1.5) def ", 2400);
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += line + "\r\n";
    }
    return text;
}

// Right, then Left: on one 5 MB line, and in a line of mixed directions.
void rightLeft(benchmark::State& state, std::string text) {
    Shown shown(std::move(text));
    for (auto _ : state) {
        shown.key(Qt::Key_Right);
        shown.paint();
        shown.key(Qt::Key_Left);
        shown.paint();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_RightLeft5MBLine(benchmark::State& state) {
    rightLeft(state, oneLine(5 * kMiB));
}
BENCHMARK(BM_RightLeft5MBLine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_RightLeftMixedDirections(benchmark::State& state) {
    rightLeft(state, mixedLines(100));
}
BENCHMARK(BM_RightLeftMixedDirections)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A letter typed, then taken back by Left and Delete, in the middle of one 5 MB line.
void BM_Delete5MBLine(benchmark::State& state) {
    Shown shown(oneLine(5 * kMiB));
    for (auto _ : state) {
        shown.key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        shown.key(Qt::Key_Left);
        shown.key(Qt::Key_Delete);
        shown.paint();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Delete5MBLine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A double-click in the middle of a 5 MB word: the scan for its ends stops
// 65,536 characters either way.
void BM_DoubleClick5MBWord(benchmark::State& state) {
    Shown shown(std::string(5 * kMiB, 'w'));
    QWidget* port = shown.view.viewport();
    const QPointF at(300, 10);
    for (auto _ : state) {
        // The double-click event alone: a press before it would make a third click.
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, port->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &twice);
        QMouseEvent release(QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &release);
        shown.paint();
    }
}
BENCHMARK(BM_DoubleClick5MBWord)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
