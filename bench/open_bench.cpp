// Opening a big file in each program, as a person does it: from the name chosen
// in the Open dialog to the text shown and the program idle. The memory figure
// is the process's own peak during the open (VmHWM, reset before each run).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/desktop.h"
#include "files/drivepath.h"
#include "larkspur/form1.h"
#include "penwick/form1.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

// Answers every Open dialog with one file and every question with No.
class OpeningDesktop : public desktop::Desktop {
public:
    std::string path;
    class NoPrinter : public desktop::Printer {
    public:
        std::string DocName() const override { return ""; }
        void setDocName(const std::string&) override {}
        std::string FontName() const override { return "Courier"; }
        void setFontName(const std::string&) override {}
        float FontSize() const override { return 12; }
        void setFontSize(float) override {}
        files::Status Print(const std::string&) override { return files::Status::success(); }
        files::Status NewPage() override { return files::Status::success(); }
        files::Status EndDoc() override { return files::Status::success(); }
        void KillDoc() override {}
    } noPrinter;

    int MsgBox(const std::string&, int, const std::string&) override { return desktop::msgbox::No; }
    desktop::DialogAnswer openFileDialog(QWidget*, const desktop::FileDialogRequest&,
                                         std::string& chosen) override {
        chosen = path;
        return desktop::DialogAnswer::Accepted;
    }
    desktop::DialogAnswer saveFileDialog(QWidget*, const desktop::FileDialogRequest&,
                                         std::string&) override {
        return desktop::DialogAnswer::Cancelled;
    }
    desktop::DialogAnswer printDialog(QWidget*) override {
        return desktop::DialogAnswer::Cancelled;
    }
    desktop::DialogAnswer fontDialog(QWidget*, desktop::FontChoice&) override {
        return desktop::DialogAnswer::Cancelled;
    }
    desktop::DialogAnswer colorDialog(QWidget*, int32_t&) override {
        return desktop::DialogAnswer::Cancelled;
    }
    desktop::Printer& printer() override { return noPrinter; }
    desktop::DateTime now() override { return {}; }
    std::string monthName(int) override { return "January"; }
    void clipboardClear() override {}
    void clipboardSetText(const desktop::ClipboardText&) override {}
    desktop::ClipboardText clipboardGetText() override { return {}; }
};

// Short lines of ordinary text with CR LF, `size` bytes in all, or one line
// of words as long as the file.
void writeDocument(const std::string& path, size_t size, bool oneLine) {
    static const std::string line = "The quick brown fox jumps over the lazy dog.\r\n";
    static const std::string words = "The quick brown fox jumps over the lazy dog. ";
    const std::string& unit = oneLine ? words : line;
    std::string text;
    text.reserve(size);
    while (text.size() + unit.size() <= size) {
        text += unit;
    }
    std::ofstream(path, std::ios::binary) << text;
}

long peakKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) {
            break;
        }
    }
    if (status) {
        std::fclose(status);
    }
    return kib;
}

// Lets the peak start again from what the process holds now.
void resetPeak() {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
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
                   const std::function<Form*(OpeningDesktop&, const std::string&)>& make,
                   Open open) {
    QTemporaryDir folder;
    OpeningDesktop desktop;
    desktop.path = QDir(folder.path()).filePath(QStringLiteral("big.txt")).toStdString();
    writeDocument(desktop.path, static_cast<size_t>(state.range(0)) * kMiB, state.range(1) != 0);
    long peakGrowthKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Form* form = make(desktop, folder.path().toStdString());
        form->Show();
        settle(form);
        malloc_trim(0);  // what earlier runs freed must not hide this run's growth
        resetPeak();
        const long before = peakKiB();
        state.ResumeTiming();

        open(form);
        settle(form);

        state.PauseTiming();
        peakGrowthKiB = std::max(peakGrowthKiB, peakKiB() - before);
        toolkit::Form::programEnder() = [] {};
        delete form;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(peakGrowthKiB) / 1024.0;
}

void BM_PenwickOpen(benchmark::State& state) {
    openBenchmark<penwick::Form1>(
        state,
        [](OpeningDesktop& desktop, const std::string& folder) {
            return new penwick::Form1(desktop, folder);
        },
        [](penwick::Form1* form) { form->mnuOpenItem->action()->trigger(); });
}

void BM_LarkspurOpen(benchmark::State& state) {
    openBenchmark<larkspur::Form1>(
        state,
        [](OpeningDesktop& desktop, const std::string& folder) {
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

BENCHMARK(BM_PenwickOpen)->Apply(shortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LarkspurOpen)->Apply(shortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenwickOpen)->Apply(oneLongLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LarkspurOpen)->Apply(oneLongLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PenwickOpen)->Apply(oneGigabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LarkspurOpen)->Apply(oneGigabyte)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
