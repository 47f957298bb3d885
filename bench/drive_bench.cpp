// A drive on a disk image beside the same work on a folder drive: opening and
// saving c:\config.sys through the file layer as larkspur does (the probe, then
// the read; the save flushed to disk), and starting larkspur, which reads its
// three settings files from c:. The image is a 2 GB FAT32 disk holding 20,000
// files, made at the start by mkfs.fat and mcopy. BM_MtoolsStart is the cost of
// running one mtools command that does nothing, BM_MtoolsRead of one that reads
// the file from the image.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_desktop.h"
#include "files/drivepath.h"
#include "files/mtools.h"
#include "files/textfile.h"
#include "larkspur/form1.h"
#include "qt_bench_main.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool run(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const bool spawned =
        ::posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

const char* const kConfig = "c\r\nc:\\win95\r\nc:\\windows\r\nc:\\cwin\r\n";
const char* const kConfigSys = "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\nBUFFERS=20\r\n";

// Two data folders: c: a folder in one, the image in the other, with the same files.
struct Drives {
    Drives() {
        const fs::path root = temporary.path().toStdString();
        folderData = root / "folder-data";
        imageData = root / "image-data";
        const fs::path source = root / "files";
        std::vector<std::string> copy{"mcopy", "-s", "-i", (root / "disk.img").string()};
        for (int d = 0; d < 100; ++d) {
            // Built by appending: GCC 12 at -O3 warns falsely on "literal" + std::string.
            std::string folderName = "D";
            folderName += std::to_string(d);
            const fs::path folder = source / folderName;
            fs::create_directories(folder);
            for (int f = 0; f < 200; ++f) {
                std::string name = "F";
                name += std::to_string(f);
                name += ".TXT";
                std::ofstream(folder / name) << "file " << f << "\r\n";
            }
            copy.push_back(folder.string());
        }
        std::ofstream(source / "CONFIG.SYS", std::ios::binary) << kConfigSys;
        std::ofstream(source / "LARKSPUR.CFG", std::ios::binary) << kConfig;
        std::ofstream(source / "LSSIZE.CFG", std::ios::binary)
            << " 4500 \r\n 6000 \r\n 900 \r\n 600 \r\n";
        std::ofstream(source / "LSSTATE.CFG", std::ios::binary) << " 0 \r\n";
        for (const char* name : {"CONFIG.SYS", "LARKSPUR.CFG", "LSSIZE.CFG", "LSSTATE.CFG"}) {
            copy.push_back((source / name).string());
        }
        copy.push_back("::/");
        { std::ofstream(root / "disk.img"); }
        fs::resize_file(root / "disk.img", std::uintmax_t{2} << 30);
        ::setenv("MTOOLSRC", "/dev/null", 1);
        ok = run({"mkfs.fat", "-F", "32", (root / "disk.img").string()}) && run(copy);

        fs::create_directories(fs::path(folderData) / "dosdevices");
        fs::copy(source, root / "drive_c", fs::copy_options::recursive);
        fs::create_directory_symlink(root / "drive_c", fs::path(folderData) / "dosdevices/c:");
        fs::create_directories(fs::path(imageData) / "dosdevices");
        fs::create_symlink(root / "disk.img", fs::path(imageData) / "dosdevices/c:");
    }

    const std::string& data(bool image) const { return image ? imageData : folderData; }

    QTemporaryDir temporary;
    std::string folderData, imageData;
    bool ok = false;
};

Drives& drives() {
    static Drives made;
    return made;
}

const char* kindName(bool image) {
    return image ? "image" : "folder";
}

void BM_OpenConfigSys(benchmark::State& state) {
    const bool image = state.range(0) != 0;
    const std::string& data = drives().data(image);
    state.SetLabel(kindName(image));
    for (auto _ : state) {
        const files::Location file = files::locate("c:\\config.sys", data);
        if (!files::checkReadable(file)) {
            state.SkipWithError("the probe failed");
            break;
        }
        const files::TextFileRead read = files::readTextFile(file);
        if (read.text != kConfigSys) {
            state.SkipWithError(("the read failed: " + read.error).c_str());
            break;
        }
    }
}

void BM_SaveConfigSys(benchmark::State& state) {
    const bool image = state.range(0) != 0;
    const std::string& data = drives().data(image);
    state.SetLabel(kindName(image));
    const std::string text = std::string(kConfigSys) + "REM saved";
    for (auto _ : state) {
        const files::Status saved =
            files::writeTextFile(files::locate("c:\\config.sys", data), text);
        if (!saved) {
            state.SkipWithError(("the save failed: " + saved.error).c_str());
            break;
        }
    }
}

void BM_MtoolsStart(benchmark::State& state) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        if (files::runMtool("mdir", {"-V"}, fd).exitCode != 0) {
            state.SkipWithError("mdir -V failed");
            break;
        }
    }
    ::close(fd);
}

// One mtools command that reads c:\config.sys of the image to a pipe: the
// least that any read through mtools costs.
void BM_MtoolsRead(benchmark::State& state) {
    const std::string image = fs::path(drives().imageData) / "dosdevices/c:";
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        // The save benchmark may have changed the file; its first line stays.
        if (!files::runMtool("mtype", {"-i", files::imageArgument(0), "::/CONFIG.SYS"}, fd)
                 .output.starts_with("DEVICE=")) {
            state.SkipWithError("mtype failed");
            break;
        }
    }
    ::close(fd);
}

void BM_LarkspurStart(benchmark::State& state) {
    const bool image = state.range(0) != 0;
    const std::string& data = drives().data(image);
    state.SetLabel(kindName(image));
    bench::AnsweringDesktop desktop;
    toolkit::Form::programEnder() = [] {};
    for (auto _ : state) {
        auto* form = new larkspur::Form1(desktop, data);
        form->Show();
        state.PauseTiming();
        if (!form->isVisible() || form->Height() != 4500) {
            state.SkipWithError("larkspur did not start with its settings");
        }
        delete form;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void kinds(benchmark::internal::Benchmark* b) {
    b->ArgName("image")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OpenConfigSys)->Apply(kinds)->MinTime(1.0);
BENCHMARK(BM_SaveConfigSys)->Apply(kinds)->MinTime(1.0);
BENCHMARK(BM_MtoolsStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MtoolsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LarkspurStart)->Apply(kinds);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
