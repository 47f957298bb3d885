// What each caret and editing key costs the text view itself, at 1 KB and at
// 1 GB, on a fresh text and after 20,000 scattered edits: the key's handling
// (the document, the caret, the selection put on the primary selection, the
// scroll position), timed from the key press to the return of its release.
// The repaint it asks for is flushed untimed before the next key, over an
// offscreen window; shown_key_bench times a key with its paint. Each key
// starts from the same place (the middle of the text, nothing selected, or
// for the "huge selection" rows everything before it selected), put back
// untimed; an edit is undone untimed.
//
// The text is short lines of letters mixed with combining marks, zero-width
// characters, tabs and NUL. Run the 1 GB rows one at a time:
//   keys_bench --benchmark_filter='KiB:1048576/'
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "qt_bench_main.h"
#include "shown_view.h"
#include "textview_probe.h"
#include "toolkit/textview.h"

using namespace toolkit;

namespace {

using bench::kKiB;

std::string adversarial(std::size_t size) {
    return bench::adversarialLines(size);
}

// Inserts and removals at line starts all over the text, as a long session
// leaves it: many pieces in the tree, and as many undo steps.
void scatter(TextView& view, int edits) {
    const text::Document& doc = view.document();
    std::mt19937 random(11);
    for (int i = 0; i < edits; ++i) {
        const std::size_t line = random() % doc.lineCount();
        const std::size_t at = doc.charOf(doc.lineStart(line)) + random() % 8;
        view.setSelection(at, i % 2 == 0 ? at : at + 1);
        view.replaceSelection(i % 2 == 0 ? "\xC3\xA9" : "", text::EditKind::Single);
    }
}

// One view kept across the rows of one size and one count of edits, as
// making a 1 GB text again for each key would take most of the run.
struct Fixture {
    std::size_t kib = 0;
    int edits = -1;
    bool wrap = false;
    std::unique_ptr<TextView> view;
    bench::PaintCount count;

    TextView& get(std::size_t wantKib, int wantEdits, bool wantWrap) {
        if (view && (kib != wantKib || edits != wantEdits || wrap != wantWrap)) {
            view.reset();
        }
        if (!view) {
            kib = wantKib;
            edits = wantEdits;
            wrap = wantWrap;
            view = std::make_unique<TextView>();
            // A window of four rows. In 800x600 the whole 1 KB text (twelve
            // lines) fits: a page key, Ctrl+Home and Ctrl+End would scroll at
            // 1 GB and not at 1 KB, which is not the same work. Here they
            // scroll at both sizes ("scrolled": the share of presses that did).
            const int lineHeight = TextViewProbe::layout(*view).lineHeight();
            view->resize(800, 2 * view->frameWidth() + 2 * 4 + 4 * lineHeight + lineHeight / 2);
            view->setWrapping(wrap);
            view->setText(adversarial(kib * kKiB));
            scatter(*view, edits);
            view->show();
            view->activateWindow();
            view->setFocus();
            view->viewport()->installEventFilter(&count);
            flush();
        }
        return *view;
    }

    void flush() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    bool edits;          // undone after each press
    bool hugeSelection;  // starts with everything before the caret selected
};

const Key kKeys[] = {
    {"Left", Qt::Key_Left, Qt::NoModifier, "", false, false},
    {"Right", Qt::Key_Right, Qt::NoModifier, "", false, false},
    {"Up", Qt::Key_Up, Qt::NoModifier, "", false, false},
    {"Down", Qt::Key_Down, Qt::NoModifier, "", false, false},
    {"Home", Qt::Key_Home, Qt::NoModifier, "", false, false},
    {"End", Qt::Key_End, Qt::NoModifier, "", false, false},
    {"PageUp", Qt::Key_PageUp, Qt::NoModifier, "", false, false},
    {"PageDown", Qt::Key_PageDown, Qt::NoModifier, "", false, false},
    {"CtrlLeft", Qt::Key_Left, Qt::ControlModifier, "", false, false},
    {"CtrlRight", Qt::Key_Right, Qt::ControlModifier, "", false, false},
    {"CtrlHome", Qt::Key_Home, Qt::ControlModifier, "", false, false},
    {"CtrlEnd", Qt::Key_End, Qt::ControlModifier, "", false, false},
    {"ShiftLeft", Qt::Key_Left, Qt::ShiftModifier, "", false, false},
    {"ShiftRight", Qt::Key_Right, Qt::ShiftModifier, "", false, false},
    {"ShiftUp", Qt::Key_Up, Qt::ShiftModifier, "", false, false},
    {"ShiftDown", Qt::Key_Down, Qt::ShiftModifier, "", false, false},
    {"ShiftHome", Qt::Key_Home, Qt::ShiftModifier, "", false, false},
    {"ShiftEnd", Qt::Key_End, Qt::ShiftModifier, "", false, false},
    {"ShiftPageUp", Qt::Key_PageUp, Qt::ShiftModifier, "", false, false},
    {"ShiftPageDown", Qt::Key_PageDown, Qt::ShiftModifier, "", false, false},
    {"ShiftCtrlLeft", Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier, "", false, false},
    {"ShiftCtrlRight", Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier, "", false, false},
    {"ShiftCtrlHome", Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier, "", false, false},
    {"ShiftCtrlEnd", Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier, "", false, false},
    {"ShiftRightOnAHugeSelection", Qt::Key_Right, Qt::ShiftModifier, "", false, true},
    {"ShiftLeftOnAHugeSelection", Qt::Key_Left, Qt::ShiftModifier, "", false, true},
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", true, false},
    {"Delete", Qt::Key_Delete, Qt::NoModifier, "", true, false},
    {"TypedLetter", Qt::Key_A, Qt::NoModifier, "a", true, false},
    {"TypedLetterOverAHugeSelection", Qt::Key_A, Qt::NoModifier, "a", true, true},
};

void send(QWidget* widget, const Key& k) {
    const QString text = QString::fromLatin1(k.text);
    QKeyEvent down(QEvent::KeyPress, k.key, k.modifiers, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, k.key, k.modifiers, text);
    QApplication::sendEvent(widget, &up);
}

void pressKey(benchmark::State& state, const Key& k, bool wrap) {
    const auto kib = static_cast<std::size_t>(state.range(0));
    const auto edits = static_cast<int>(state.range(1));
    Fixture& f = fixture();
    TextView& view = f.get(kib, edits, wrap);
    const std::size_t middle = view.document().charCount() / 2;
    long scrolled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.setSelection(k.hugeSelection ? 0 : middle, middle);
        view.ensureCaretVisible();
        f.flush();
        const int top = view.verticalScrollBar()->value();
        state.ResumeTiming();

        send(&view, k);

        state.PauseTiming();
        scrolled += view.verticalScrollBar()->value() != top;
        if (k.edits) {
            view.undo();
        }
        state.ResumeTiming();
    }
    state.counters["scrolled"] =
        static_cast<double>(scrolled) / static_cast<double>(state.iterations());
}

void registerAll() {
    for (const int edits : {0, 20000}) {
        for (const std::size_t kib : {std::size_t{1}, std::size_t{1024 * 1024}}) {
            for (const Key& k : kKeys) {
                benchmark::RegisterBenchmark((std::string("BM_KeyHandled/") + k.name).c_str(),
                                             [&k](benchmark::State& s) { pressKey(s, k, false); })
                    ->ArgNames({"KiB", "edits"})
                    ->Args({static_cast<long>(kib), edits})
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(kib > 1024 ? 0.2 : 0.5);
            }
        }
    }
    // A typed letter with the text wrapped at the window's width and without,
    // at 1 KB and 100 MB.
    static const Key typed = kKeys[sizeof kKeys / sizeof kKeys[0] - 2];
    for (const bool wrap : {false, true}) {
        for (const std::size_t kib : {std::size_t{1}, std::size_t{100 * 1024}}) {
            benchmark::RegisterBenchmark(wrap ? "BM_TypedLetterWrapped" : "BM_TypedLetterUnwrapped",
                                         [wrap](benchmark::State& s) { pressKey(s, typed, wrap); })
                ->ArgNames({"KiB", "edits"})
                ->Args({static_cast<long>(kib), 0})
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.5);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    const int status = bench::runWidgetBenchmarks(argc, argv, [] { fixture().view.reset(); });
    return status;
}
