// The text box's costs at document sizes up to 100 MB, each against a floor:
// Qt's own QPlainTextEdit doing the same work (the names say QtWidget), or for
// a save, writeTextFile of the same bytes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench_support.h"
#include "files/textfile.h"
#include "toolkit/controls.h"

using namespace toolkit;

namespace {

using bench::kKiB;
using bench::kMiB;

// Lines of ordinary text, CR LF after each, `size` bytes in all; `variant`
// changes the first letter so two texts in a row are different.
std::string document(size_t size, char variant = 'a') {
    std::string text =
        bench::filled("The quick brown fox jumps over the lazy dog, then naps a while.\r\n", size);
    text[0] = variant;
    return text;
}

const std::string& cached(size_t size, char variant) {
    static std::string texts[2];
    static size_t sizes[2] = {0, 0};
    const int i = variant == 'a' ? 0 : 1;
    if (sizes[i] != size) {
        texts[i] = document(size, variant);
        sizes[i] = size;
    }
    return texts[i];
}

void press(QWidget* widget, Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

// Shown and laid out, as a person would see it.
void showLaidOut(QWidget* widget) {
    widget->show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

// 1 and 10 MB as often as a second allows; 100 MB twice.
void smallSizes(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(1.0);
}
void bigSize(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);
}

void BM_SetText(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) * kMiB;
    const std::string& a = cached(size, 'a');
    const std::string& b = cached(size, 'b');
    TextBox box(nullptr);
    int changes = 0;
    QObject::connect(&box, &TextBox::Change, [&] { ++changes; });
    bool flip = false;
    for (auto _ : state) {
        box.setText(flip ? b : a);
        flip = !flip;
    }
    benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_SetText)->Apply(smallSizes);
BENCHMARK(BM_SetText)->Apply(bigSize);

void BM_QtWidgetSetPlainTextFloor(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) * kMiB;
    const std::string& a = cached(size, 'a');
    const std::string& b = cached(size, 'b');
    QPlainTextEdit box;
    bool flip = false;
    for (auto _ : state) {
        const std::string& text = flip ? b : a;
        box.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        flip = !flip;
    }
}
BENCHMARK(BM_QtWidgetSetPlainTextFloor)->Apply(smallSizes);
BENCHMARK(BM_QtWidgetSetPlainTextFloor)->Apply(bigSize);

void BM_GetText(benchmark::State& state) {
    TextBox box(nullptr);
    box.setText(cached(static_cast<size_t>(state.range(0)) * kMiB, 'a'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(box.Text());
    }
}
BENCHMARK(BM_GetText)->Apply(smallSizes);
BENCHMARK(BM_GetText)->Apply(bigSize);

void BM_QtWidgetToRawTextFloor(benchmark::State& state) {
    const std::string& text = cached(static_cast<size_t>(state.range(0)) * kMiB, 'a');
    QPlainTextEdit box;
    box.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    for (auto _ : state) {
        benchmark::DoNotOptimize(box.document()->toRawText());
    }
}
BENCHMARK(BM_QtWidgetToRawTextFloor)->Apply(smallSizes);
BENCHMARK(BM_QtWidgetToRawTextFloor)->Apply(bigSize);

// A letter, then Backspace to keep the size, sent straight to a shown text
// box with a Change handler that does what the editors' handlers do. The pair
// is timed with no event loop and no paint: what the box's key handling costs.
void BM_LetterAndBackspaceWithoutPaint(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) * kKiB;
    TextBox box(nullptr);
    box.resize(800, 600);
    std::string tag;
    QObject::connect(&box, &TextBox::Change, [&] { tag = box.TextIsEmpty() ? "" : "Save"; });
    box.setText(document(size));
    showLaidOut(&box);
    box.setFocus();
    box.setSelStart(box.TextLength() / 2);
    QApplication::processEvents();
    for (auto _ : state) {
        press(&box, Qt::Key_A, QStringLiteral("a"));
        press(&box, Qt::Key_Backspace, QString(QChar(8)));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    benchmark::DoNotOptimize(tag);
}
BENCHMARK(BM_LetterAndBackspaceWithoutPaint)
    ->Arg(1)
    ->Arg(100 * 1024)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

// Holds the primary selection as the X11 clipboard would (offscreen has none),
// so that what Select All puts there stays in memory as it would.
class HeldSelection : public TextBox {
public:
    using TextBox::TextBox;
    std::unique_ptr<QMimeData> held;

protected:
    void setClipboardData(QMimeData* data, QClipboard::Mode) override { held.reset(data); }
};

// Ctrl+A at 100 MB; held_MB is what the process holds more while the
// selection is owned.
void BM_SelectAll100MB(benchmark::State& state) {
    HeldSelection box(nullptr);
    box.setText(cached(100 * kMiB, 'a'));
    showLaidOut(&box);
    long grew = 0;
    for (auto _ : state) {
        state.PauseTiming();
        box.held.reset();
        box.setCaretPosition(0);
        const long before = bench::statusKiB("VmRSS");
        state.ResumeTiming();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(&box, &press);
        grew = bench::statusKiB("VmRSS") - before;
    }
    state.counters["held_MB"] = static_cast<double>(grew) / 1024.0;
    if (!box.held || box.SelLength() == 0) {
        state.SkipWithError("Ctrl+A selected nothing");
    }
}
BENCHMARK(BM_SelectAll100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Saving 100 MB as the programs do, writeTextFile of the box's TextPieces(), or
// writeTextFile of the same bytes held apart: the floor. The memory figure is
// the growth of the peak during the save.
void saveBenchmark(benchmark::State& state, bool throughBox) {
    const std::string& text = cached(100 * kMiB, 'a');
    TextBox box(nullptr);
    box.setText(text);
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("saved.txt")).toStdString();
    long growthKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::resetPeak();
        const long before = bench::peakKiB();
        state.ResumeTiming();
        const files::Status written = throughBox ? files::writeTextFile(path, box.TextPieces())
                                                 : files::writeTextFile(path, text);
        state.PauseTiming();
        growthKiB = std::max(growthKiB, bench::peakKiB() - before);
        if (!written) {
            state.SkipWithError(written.error.c_str());
        }
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(growthKiB) / 1024.0;
}
void BM_Save100MB(benchmark::State& state) {
    saveBenchmark(state, true);
}
void BM_WriteTextFile100MBFloor(benchmark::State& state) {
    saveBenchmark(state, false);
}
BENCHMARK(BM_Save100MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WriteTextFile100MBFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Peak memory of a child process that loads, shows and reads back a 100 MB
// document, through the text box or through Qt's QPlainTextEdit.
long peakChild(const char* kind) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-child"), QString::fromLatin1(kind)});
    child.waitForFinished(600000);
    return child.readAllStandardOutput().trimmed().toLong();
}

void BM_PeakMemory100MB(benchmark::State& state) {
    long layer = 0, qtWidget = 0;
    for (auto _ : state) {
        layer = peakChild("layer");
        qtWidget = peakChild("qt-widget");
    }
    state.counters["layer_MB"] = static_cast<double>(layer) / 1024.0;
    state.counters["qt_widget_MB"] = static_cast<double>(qtWidget) / 1024.0;
    state.counters["ratio"] =
        qtWidget > 0 ? static_cast<double>(layer) / static_cast<double>(qtWidget) : 0;
}
BENCHMARK(BM_PeakMemory100MB)->Iterations(1)->Unit(benchmark::kSecond);

int peakChildMain(const char* kind) {
    const std::string text = document(100 * kMiB);
    size_t readBack = 0;
    if (std::strcmp(kind, "layer") == 0) {
        TextBox box(nullptr);
        box.setText(text);
        showLaidOut(&box);
        readBack = box.Text().size();
    } else {
        QPlainTextEdit box;
        box.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        showLaidOut(&box);
        readBack = static_cast<size_t>(box.document()->toRawText().size());
    }
    std::printf("%ld\n", bench::peakKiB());
    return readBack > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--peak-child") == 0) {
        return peakChildMain(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
