// Reading and writing a 100 MB document against plain stdio of the same bytes,
// saving a short new file, alone and in a crowded folder, and looking there
// for what interrupted rewrites left.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "files/safewrite.h"
#include "files/textfile.h"

using namespace files;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDocumentSize = 100'000'000;

// Lines of words such as start-up files and notes hold, each ended by CR LF.
std::string makeDocument() {
    static const char* const words[] = {"DEVICE=C:\\WINDOWS\\HIMEM.SYS",
                                        "FILES=40",
                                        "BUFFERS=20",
                                        "the",
                                        "of",
                                        "and",
                                        "window",
                                        "[boot]",
                                        "shell=Explorer.exe",
                                        "REM",
                                        "SET",
                                        "PATH=C:\\DOS;C:\\WINDOWS",
                                        "to",
                                        "a",
                                        "configuration",
                                        "is",
                                        "LOADHIGH",
                                        "mouse",
                                        "driver",
                                        "=",
                                        "1",
                                        "0x3F8",
                                        "Courier"};
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    std::string text;
    text.reserve(kDocumentSize + 128);
    while (text.size() < kDocumentSize) {
        for (int n = length(random); n > 0; --n) {
            text += words[word(random)];
            text += n > 1 ? " " : "";
        }
        text += "\r\n";
    }
    return text;
}

// One folder for the run's files, removed at the end.
struct Files {
    Files() {
        std::string pattern = (fs::temp_directory_path() / "files-bench.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder = pattern;
        document = makeDocument();
        source = folder + "/source.txt";
        std::FILE* out = std::fopen(source.c_str(), "wb");
        std::fwrite(document.data(), 1, document.size(), out);
        std::fclose(out);
    }
    ~Files() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string folder;
    std::string source;
    std::string document;
};

// Each write starts with nothing waiting for the disk, as a single save by a
// user does; otherwise the writeback of one benchmark's unsynced pages lands
// on whichever runs next.
void settle(benchmark::State& state) {
    state.PauseTiming();
    ::sync();
    state.ResumeTiming();
}

Files& files() {
    static Files instance;
    return instance;
}

void PlainRead(benchmark::State& state) {
    const std::string& path = files().source;
    for (auto _ : state) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        if (got != bytes.size()) {
            state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files().document.size()));
}

void ReadTextFile(benchmark::State& state) {
    const std::string& path = files().source;
    for (auto _ : state) {
        TextFileRead read = readTextFile(path);
        if (!read) {
            state.SkipWithError(read.error.c_str());
        }
        benchmark::DoNotOptimize(read.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files().document.size()));
}

void PlainWrite(benchmark::State& state, bool sync) {
    const std::string path = files().folder + "/plain.txt";
    const std::string& text = files().document;
    for (auto _ : state) {
        settle(state);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fflush(out);
        if (sync) {
            ::fsync(::fileno(out));
        }
        std::fclose(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void WriteTextFile(benchmark::State& state) {
    const std::string path = files().folder + "/written.txt";
    // The text as the editor holds it: the line end of its last line is added.
    const std::string text = files().document.substr(0, files().document.size() - 2);
    for (auto _ : state) {
        settle(state);
        const Status written = writeTextFile(path, text);
        if (!written) {
            state.SkipWithError(written.error.c_str());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files().document.size()));
}

// A short file saved under a new name, where the mode of a new file is worked
// out and the folder is looked through for what interrupted saves left.
void saveNewFileIn(benchmark::State& state, const std::string& folder) {
    const std::string path = folder + "/new.txt";
    const std::string text = files().document.substr(0, 4096);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(path);
        ::sync();
        state.ResumeTiming();
        const Status written = writeTextFile(path, text);
        if (!written) {
            state.SkipWithError(written.error.c_str());
        }
    }
}
void WriteNewTextFile(benchmark::State& state) {
    saveNewFileIn(state, files().folder);
}

// The same beside 10,000 other files, all of which a save looks at in case
// one is its own leftover.
std::string crowdedFolder() {
    const std::string folder = files().folder + "/crowded";
    if (!fs::exists(folder)) {
        fs::create_directory(folder);
        for (int n = 0; n < 10'000; ++n) {
            std::FILE* out =
                std::fopen((folder + "/note" + std::to_string(n) + ".txt").c_str(), "wb");
            std::fclose(out);
        }
    }
    return folder;
}
void WriteNewTextFileInACrowdedFolder(benchmark::State& state) {
    saveNewFileIn(state, crowdedFolder());
}

// What an opening adds in the same folder: a look through it for the copies
// that interrupted rewrites in place left.
void LookForInterruptedRewritesInACrowdedFolder(benchmark::State& state) {
    const std::string folder = crowdedFolder();
    for (auto _ : state) {
        benchmark::DoNotOptimize(interruptedRewrites(folder + "/note1.txt"));
    }
}

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadTextFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlainWrite, unsynced, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PlainWrite, synced, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteTextFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteNewTextFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(WriteNewTextFileInACrowdedFolder)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(LookForInterruptedRewritesInACrowdedFolder)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
