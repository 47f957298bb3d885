// Opening a big file in each program: from the name chosen in the Open dialog
// to five passes of the event loop and a grab of the window (offscreen), which
// paints the first page. The file is one line of text repeated, written just
// before, so it is read from the page cache: what the program itself spends,
// not the disk. The memory figure is the process's own peak during the open
// (VmHWM, reset before each run).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_desktop.h"
#include "bench_support.h"
#include "files/drivepath.h"
#include "files/textfile.h"
#include "larkspur/form1.h"
#include "penwick/form1.h"
#include "qt_bench_main.h"
#include "text/document.h"
#include "toolkit/textview.h"

namespace {

using bench::kMiB;

// Short lines of ordinary text with CR LF, `size` bytes in all, or one line
// of words as long as the file.
void writeDocument(const std::string& path, size_t size, bool oneLine) {
    std::ofstream(path, std::ios::binary)
        << bench::repeated(oneLine ? "The quick brown fox jumps over the lazy dog. "
                                   : "The quick brown fox jumps over the lazy dog.\r\n",
                           size);
}

void settle(QWidget* window) {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    window->grab();  // the text painted as a person would see it
    QApplication::processEvents();
}

template <typename Form, typename Open>
void openBenchmark(benchmark::State& state,
                   const std::function<Form*(bench::AnsweringDesktop&, const std::string&)>& make,
                   Open open) {
    QTemporaryDir folder;
    bench::AnsweringDesktop desktop;
    desktop.openPath = QDir(folder.path()).filePath(QStringLiteral("big.txt")).toStdString();
    writeDocument(desktop.openPath, static_cast<size_t>(state.range(0)) * kMiB,
                  state.range(1) != 0);
    long peakGrowthKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Form* form = make(desktop, folder.path().toStdString());
        form->Show();
        settle(form);
        bench::resetPeak();
        const long before = bench::peakKiB();
        state.ResumeTiming();

        open(form);
        settle(form);

        state.PauseTiming();
        peakGrowthKiB = std::max(peakGrowthKiB, bench::peakKiB() - before);
        toolkit::Form::programEnder() = [] {};
        delete form;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(peakGrowthKiB) / 1024.0;
}

void BM_PenwickOpenFromPageCache(benchmark::State& state) {
    openBenchmark<penwick::Form1>(
        state,
        [](bench::AnsweringDesktop& desktop, const std::string& folder) {
            return new penwick::Form1(desktop, folder);
        },
        [](penwick::Form1* form) { form->mnuOpenItem->action()->trigger(); });
}

void BM_LarkspurOpenFromPageCache(benchmark::State& state) {
    openBenchmark<larkspur::Form1>(
        state,
        [](bench::AnsweringDesktop& desktop, const std::string& folder) {
            // A configuration already made, so no dialog asks for one first.
            const std::filesystem::path config = files::hostPath("c:\\Larkspur.cfg", folder);
            std::filesystem::create_directories(config.parent_path());
            std::ofstream(config, std::ios::binary)
                << "c\r\nc:\\win95\r\nc:\\windows\r\nc:\\cwin\r\n";
            return new larkspur::Form1(desktop, folder);
        },
        [](larkspur::Form1* form) { form->mnuItemOpen->action()->trigger(); });
}

void shortLines(benchmark::internal::Benchmark* b) {
    b->ArgNames({"MiB", "oneLine"})->Args({1, 0})->Args({100, 0})->Iterations(2);
}
// A gigabyte, once: what a file near the size limit costs.
void oneGigabyte(benchmark::internal::Benchmark* b) {
    b->ArgNames({"MiB", "oneLine"})->Args({1024, 0})->Iterations(1);
}
// A minified file: one line of 5 MB.
void oneLongLine(benchmark::internal::Benchmark* b) {
    b->ArgNames({"MiB", "oneLine"})->Args({5, 1})->Iterations(3);
}

// Where the time of opening 1 GB of short lines goes, each phase timed on its
// own over the same file in the page cache (milliseconds): a plain read() into
// a fresh buffer (page faults and copy), the same into a buffer already
// touched (the copy alone), readTextFile, the character-set check, the
// document's setText (the check and the summaries), and the view's setText
// with its first paint.
void BM_OpenPhases(benchmark::State& state) {
    QTemporaryDir folder;
    const std::string path = QDir(folder.path()).filePath(QStringLiteral("big.txt")).toStdString();
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMiB;
    writeDocument(path, size, false);
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point since) {
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    };
    auto plainRead = [&](char* into) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t done = 0;
        for (ssize_t n = 1; fd >= 0 && n > 0 && done < size; done += static_cast<std::size_t>(n)) {
            n = ::read(fd, into + done, size - done);
            if (n <= 0) {
                break;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return done;
    };
    auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    for (auto _ : state) {
        {
            const auto fresh = std::make_unique_for_overwrite<char[]>(size);
            const long before = faults();
            const auto start = Clock::now();
            benchmark::DoNotOptimize(plainRead(fresh.get()));
            state.counters["plain_read_ms"] = ms(start);
            state.counters["plain_read_faults"] = static_cast<double>(faults() - before);
            const auto again = Clock::now();
            benchmark::DoNotOptimize(plainRead(fresh.get()));
            state.counters["warm_read_ms"] = ms(again);
        }
        const long before = faults();
        auto start = Clock::now();
        files::TextFileRead read = files::readTextFile(path);
        state.counters["readTextFile_ms"] = ms(start);
        state.counters["readTextFile_faults"] = static_cast<double>(faults() - before);
        start = Clock::now();
        benchmark::DoNotOptimize(text::chooseEncoding(read.text));
        state.counters["charset_ms"] = ms(start);
        std::string copy = read.text;
        text::Document doc;
        start = Clock::now();
        doc.setText(std::move(copy));
        state.counters["document_setText_ms"] = ms(start);
        toolkit::TextView view;
        view.resize(800, 600);
        view.show();
        QApplication::processEvents();
        start = Clock::now();
        view.setText(std::move(read.text));
        view.viewport()->repaint();
        state.counters["view_setText_and_paint_ms"] = ms(start);
    }
}
BENCHMARK(BM_OpenPhases)->ArgName("MiB")->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PenwickOpenFromPageCache)->Apply(shortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LarkspurOpenFromPageCache)->Apply(shortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenwickOpenFromPageCache)->Apply(oneLongLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LarkspurOpenFromPageCache)->Apply(oneLongLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenwickOpenFromPageCache)->Apply(oneGigabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LarkspurOpenFromPageCache)->Apply(oneGigabyte)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
