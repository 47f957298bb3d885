// One key end to end in a shown window, as a user's machine spends it: the
// key is posted to the event loop, which delivers it, and the loop runs until
// the view has painted what the key changed and the window system has been
// handed the pixels. CPU time is the whole process's (Qt's own threads too).
// At 1 KB and at 1 GB of short adversarial lines, and typing in 100 MB with
// and without wrapping (combining marks, zero-width
// characters, a tab and a NUL); each key starts from the middle of the text,
// put back untimed, and an edit is undone untimed.
//
// Under X it draws into a real window: run it on a display, for instance
//   xvfb-run -a shown_key_bench
// (it takes the xcb platform when DISPLAY is set); with no display it paints
// offscreen, which flushes into memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "shown_view.h"
#include "toolkit/textview.h"

using namespace toolkit;

namespace {

struct Window {
    std::size_t kib = 0;
    bool wrap = false;
    std::unique_ptr<TextView> view;
    bench::PaintCount count;

    TextView& get(std::size_t wanted, bool wantWrap) {
        if (view && (kib != wanted || wrap != wantWrap)) {
            view.reset();
        }
        if (!view) {
            kib = wanted;
            wrap = wantWrap;
            view = std::make_unique<TextView>();
            view->resize(800, 600);
            view->setWrapping(wrap);
            view->setText(bench::adversarialLines(kib * bench::kKiB));
            view->show();
            view->activateWindow();
            view->raise();
            view->setFocus();
            view->viewport()->installEventFilter(&count);
            painted(count.paints, 2000);
        }
        return *view;
    }

    // Runs the event loop until a paint after `before` has happened, or
    // `limitMs` passed; waits for events without spinning.
    bool painted(long before, int limitMs) {
        QElapsedTimer waited;
        waited.start();
        while (count.paints == before && waited.elapsed() < limitMs) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        QApplication::processEvents();  // the flush that follows the paint
        return count.paints != before;
    }
};

Window& window() {
    static Window w;
    return w;
}

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    bool edits;
};

const Key kKeys[] = {
    {"TypedLetter", Qt::Key_A, Qt::NoModifier, "a", true},
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", true},
    {"Right", Qt::Key_Right, Qt::NoModifier, "", false},
    {"ShiftRight", Qt::Key_Right, Qt::ShiftModifier, "", false},
    {"Down", Qt::Key_Down, Qt::NoModifier, "", false},
};

void endToEnd(benchmark::State& state, const Key& k) {
    Window& w = window();
    TextView& view = w.get(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    const std::size_t middle = view.document().charCount() / 2;
    long missed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.setSelection(middle, middle);
        view.ensureCaretVisible();
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();  // the paint of the way back
        }
        const long before = w.count.paints;
        state.ResumeTiming();

        const QString text = QString::fromLatin1(k.text);
        QApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, k.key, k.modifiers, text));
        QApplication::postEvent(&view, new QKeyEvent(QEvent::KeyRelease, k.key, k.modifiers, text));
        missed += !w.painted(before, 200);

        state.PauseTiming();
        if (k.edits) {
            view.undo();
        }
        state.ResumeTiming();
    }
    state.counters["keys_without_paint"] = static_cast<double>(missed);
}

void registerAll() {
    for (const long kib : {1L, 1024L * 1024L}) {
        for (const Key& k : kKeys) {
            benchmark::RegisterBenchmark((std::string("BM_KeyInShownWindow/") + k.name).c_str(),
                                         [&k](benchmark::State& s) { endToEnd(s, k); })
                ->ArgNames({"KiB", "wrapped"})
                ->Args({kib, 0})
                ->Unit(benchmark::kMicrosecond)
                ->MeasureProcessCPUTime()
                ->MinTime(kib > 1024 ? 0.3 : 0.5);
        }
    }
    // A typed letter in 100 MB, wrapped at the window's width and not.
    for (const long wrapped : {0L, 1L}) {
        benchmark::RegisterBenchmark("BM_KeyInShownWindow/TypedLetter",
                                     [](benchmark::State& s) { endToEnd(s, kKeys[0]); })
            ->ArgNames({"KiB", "wrapped"})
            ->Args({100L * 1024L, wrapped})
            ->Unit(benchmark::kMicrosecond)
            ->MeasureProcessCPUTime()
            ->MinTime(0.5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == '\0') {
        const char* display = std::getenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen", 1);
    }
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window().view.reset();  // while the application lives
    return 0;
}
