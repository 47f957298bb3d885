// Saving a big file in larkspur, as a person does it: an opened file, one
// character typed, then Save and the name chosen in the Save dialog, against
// the floor: one plain write() of the same bytes held apart and an fsync, as
// the least any durable save costs. The memory figure is
// the growth of the process's own peak during the save (VmHWM, reset before
// each run), and what the program still holds once the save is over.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_desktop.h"
#include "bench_support.h"
#include "files/drivepath.h"
#include "larkspur/form1.h"
#include "qt_bench_main.h"

namespace {

using bench::kMiB;

std::string shortLines(size_t size) {
    return bench::repeated("The quick brown fox jumps over the lazy dog.\r\n", size);
}

void BM_LarkspurSave(benchmark::State& state) {
    QTemporaryDir folder;
    bench::AnsweringDesktop desktop;
    desktop.openPath = QDir(folder.path()).filePath(QStringLiteral("big.txt")).toStdString();
    desktop.savePath = QDir(folder.path()).filePath(QStringLiteral("saved.txt")).toStdString();
    std::ofstream(desktop.openPath, std::ios::binary)
        << shortLines(static_cast<size_t>(state.range(0)) * kMiB);
    // A configuration already made, so no dialog asks for one first.
    const std::filesystem::path config =
        files::hostPath("c:\\Larkspur.cfg", folder.path().toStdString());
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config, std::ios::binary) << "c\r\nc:\\win95\r\nc:\\windows\r\nc:\\cwin\r\n";

    toolkit::Form::programEnder() = [] {};
    larkspur::Form1 form(desktop, folder.path().toStdString());
    form.Show();
    form.mnuItemOpen->action()->trigger();
    long growthKiB = 0;
    long keptKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // An edit, so that what is saved is no longer the buffer as loaded.
        form.txtFile->setSelStart(0);
        form.txtFile->setSelText("x");
        bench::resetPeak();
        const long before = bench::statusKiB("VmHWM");
        state.ResumeTiming();

        form.mnuItemSave->action()->trigger();

        state.PauseTiming();
        growthKiB = std::max(growthKiB, bench::statusKiB("VmHWM") - before);
        malloc_trim(0);
        keptKiB = std::max(keptKiB, bench::statusKiB("VmRSS") - before);
        if (form.documentChanged()) {
            state.SkipWithError("the document still counts as changed after the save");
        }
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(growthKiB) / 1024.0;
    state.counters["kept_MiB"] = static_cast<double>(keptKiB) / 1024.0;
}

void BM_PlainWriteAndFsyncFloor(benchmark::State& state) {
    QTemporaryDir folder;
    const std::string path =
        QDir(folder.path()).filePath(QStringLiteral("saved.txt")).toStdString();
    // The bytes as they are saved: the text and the line end of its last line.
    const std::string text = shortLines(static_cast<size_t>(state.range(0)) * kMiB) + "\r\n";
    long growthKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::resetPeak();
        const long before = bench::statusKiB("VmHWM");
        state.ResumeTiming();

        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (fd >= 0 && done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }

        state.PauseTiming();
        growthKiB = std::max(growthKiB, bench::statusKiB("VmHWM") - before);
        if (done != text.size() || !synced) {
            state.SkipWithError("the plain write failed");
        }
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(growthKiB) / 1024.0;
}

BENCHMARK(BM_PlainWriteAndFsyncFloor)
    ->ArgName("MiB")
    ->Arg(100)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LarkspurSave)
    ->ArgName("MiB")
    ->Arg(100)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
