// Saving a big file in larkspur, as a person does it: an opened file, one
// character typed, then Save and the name chosen in the Save dialog, against
// writeTextFile of the same bytes held apart (the floor). The memory figure is
// the growth of the process's own peak during the save (VmHWM, reset before
// each run), and what the program still holds once the save is over.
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
#include "files/textfile.h"
#include "larkspur/form1.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

// Answers the Open dialog with one file, the Save dialog with another, and
// every question with No.
class SavingDesktop : public desktop::Desktop {
public:
    std::string openPath;
    std::string savePath;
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
        chosen = openPath;
        return desktop::DialogAnswer::Accepted;
    }
    desktop::DialogAnswer saveFileDialog(QWidget*, const desktop::FileDialogRequest&,
                                         std::string& chosen) override {
        chosen = savePath;
        return desktop::DialogAnswer::Accepted;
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

std::string shortLines(size_t size) {
    static const std::string line = "The quick brown fox jumps over the lazy dog.\r\n";
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size) {
        text += line;
    }
    return text;
}

long statusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    const std::string format = std::string(field) + ": %ld";
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, format.c_str(), &kib) == 1) {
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
    malloc_trim(0);
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

void BM_LarkspurSave(benchmark::State& state) {
    QTemporaryDir folder;
    SavingDesktop desktop;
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
        resetPeak();
        const long before = statusKiB("VmHWM");
        state.ResumeTiming();

        form.mnuItemSave->action()->trigger();

        state.PauseTiming();
        growthKiB = std::max(growthKiB, statusKiB("VmHWM") - before);
        malloc_trim(0);
        keptKiB = std::max(keptKiB, statusKiB("VmRSS") - before);
        if (form.documentChanged()) {
            state.SkipWithError("the document still counts as changed after the save");
        }
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(growthKiB) / 1024.0;
    state.counters["kept_MiB"] = static_cast<double>(keptKiB) / 1024.0;
}

void BM_WriteTextFileFloor(benchmark::State& state) {
    QTemporaryDir folder;
    const std::string path =
        QDir(folder.path()).filePath(QStringLiteral("saved.txt")).toStdString();
    const std::string text = shortLines(static_cast<size_t>(state.range(0)) * kMiB);
    long growthKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const long before = statusKiB("VmHWM");
        state.ResumeTiming();

        const files::Status written = files::writeTextFile(path, text);

        state.PauseTiming();
        growthKiB = std::max(growthKiB, statusKiB("VmHWM") - before);
        if (!written) {
            state.SkipWithError(written.error.c_str());
        }
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(growthKiB) / 1024.0;
}

BENCHMARK(BM_WriteTextFileFloor)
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
