// The document model at 100 MB: loading, the bytes back, edits and lookups,
// against memcpy and a copy of the same bytes as floors, and the edits also
// at 1 KB, which a keystroke at 100 MB should cost about as much as; the heap
// a loaded document takes for each byte of its text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "bench_support.h"
#include "text/document.h"

namespace {

using bench::kMiB;
constexpr std::size_t kBig = 100 * kMiB;

// 40-byte lines ending in CR LF, `size` bytes in all.
std::string shortLines(std::size_t size) {
    static_assert(sizeof("The quick brown fox jumps over a dog.\r\n") == 40);
    return bench::filled("The quick brown fox jumps over a dog.\r\n", size);
}

// Russian, two bytes a letter.
std::string utf8Text(std::size_t size) {
    return bench::filled(
        "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB5\xD1\x89\xD1\x91 \xD1\x8D\xD1\x82\xD0"
        "\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85\r\n",
        size);
}

const text::SharedBytes& big() {
    static const auto bytes = std::make_shared<const std::string>(shortLines(kBig));
    return bytes;
}

text::Document& bigDocument() {
    static text::Document* doc = [] {
        auto* d = new text::Document;
        d->setText(big());
        return d;
    }();
    return *doc;
}

void BM_MemcpyFloor(benchmark::State& state) {
    const std::string& from = *big();
    const std::unique_ptr<char[]> to(new char[from.size()]);
    std::memset(to.get(), 0, from.size());
    for (auto _ : state) {
        std::memcpy(to.get(), from.data(), from.size());
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);

// A fresh copy of the bytes: the floor of text(), which also has to fault in
// every page of the string it returns.
void BM_CopyFloor(benchmark::State& state) {
    const std::string& from = *big();
    for (auto _ : state) {
        std::string copy = from;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);

void BM_SetTextShortLines(benchmark::State& state) {
    text::Document doc;
    for (auto _ : state) {
        doc.setText(big());
        benchmark::DoNotOptimize(doc.lineCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}
BENCHMARK(BM_SetTextShortLines)->Unit(benchmark::kMillisecond);

void BM_SetTextOneLongLine(benchmark::State& state) {
    const auto line = std::make_shared<const std::string>(5 * kMiB, 'w');
    text::Document doc;
    for (auto _ : state) {
        doc.setText(line);
        benchmark::DoNotOptimize(doc.longestLine());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line->size()));
}
BENCHMARK(BM_SetTextOneLongLine)->Unit(benchmark::kMillisecond);

// Heap in use, including the large blocks malloc maps on their own.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What a loaded document costs: heap bytes per byte of text, the bytes
// themselves included (so 1.0 is the floor).
void BM_HeapPerByte(benchmark::State& state) {
    text::Document doc;
    double perByte = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.setText(std::string());
        const std::size_t before = heapInUse();
        std::string bytes = shortLines(kBig);
        state.ResumeTiming();
        doc.setText(std::move(bytes));
        perByte = static_cast<double>(heapInUse() - before) / static_cast<double>(kBig);
    }
    state.counters["heapPerByte"] = perByte;
}
BENCHMARK(BM_HeapPerByte)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Text(benchmark::State& state) {
    const text::Document& doc = bigDocument();
    for (auto _ : state) {
        std::string bytes = doc.text();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBig));
}
BENCHMARK(BM_Text)->Unit(benchmark::kMillisecond);

// The document of the argument's size: 100 MB is the shared one.
text::Document& documentOf(std::size_t size) {
    if (size == kBig) {
        return bigDocument();
    }
    static text::Document small;
    small.setText(shortLines(size));
    return small;
}

// A keystroke-sized edit that replaces one byte in the middle, and its undo
// (which puts the bytes back as they were): at the caret, in one place...
void BM_ReplaceThenUndo(benchmark::State& state) {
    text::Document& doc = documentOf(static_cast<std::size_t>(state.range(0)));
    const std::size_t at = doc.size() / 2;
    for (auto _ : state) {
        doc.replace(at, 1, "x");
        doc.undo();
    }
}
BENCHMARK(BM_ReplaceThenUndo)->Arg(1024)->Arg(kBig);

// ... and each time in another place, so that it finds nothing of the last
// one in the cache.
void BM_ReplaceThenUndoScattered(benchmark::State& state) {
    text::Document& doc = documentOf(static_cast<std::size_t>(state.range(0)));
    const std::size_t size = doc.size();
    std::size_t at = size / 2;
    for (auto _ : state) {
        doc.replace(at, 1, "x");
        doc.undo();
        at = (at + 4099) % size;
    }
}
BENCHMARK(BM_ReplaceThenUndoScattered)->Arg(1024)->Arg(kBig);

// A keystroke as typing makes it: one byte inserted at the caret, which moves
// on; every 50 keys the caret goes elsewhere. The document grows as it runs,
// but by less than a byte in a thousand at 100 MB.
void BM_Keystroke(benchmark::State& state) {
    text::Document& doc = documentOf(static_cast<std::size_t>(state.range(0)));
    std::size_t at = doc.size() / 2;
    std::size_t typed = 0;
    for (auto _ : state) {
        doc.replace(at++, 0, "k", text::EditKind::Typing);
        if (++typed % 50 == 0) {
            doc.breakUndoRun();
            at = (at + 4099) % doc.size();
        }
    }
    while (doc.canUndo()) {
        doc.undo();
    }
}
BENCHMARK(BM_Keystroke)->Arg(1024)->Arg(kBig);

// larkspur's "is this still the file as loaded" after a byte changed and
// changed back: the same size, so the pieces must be looked at.
void BM_IsExactlyAfterEditsThatCancel(benchmark::State& state) {
    text::Document& doc = bigDocument();
    const std::size_t at = kBig / 2;
    const std::string was(1, doc.byteAt(at));
    for (auto _ : state) {
        state.PauseTiming();
        doc.replace(at, 1, "x");
        doc.replace(at, 1, was);
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc.isExactly(big()));
    }
    while (doc.canUndo()) {
        doc.undo();
    }
}
BENCHMARK(BM_IsExactlyAfterEditsThatCancel)->Unit(benchmark::kMicrosecond);

// The same after a save (the text kept as a buffer of its own) and a
// keystroke taken back: once compared, known the same in that state.
void BM_IsExactlyAfterSaveAndUndoBack(benchmark::State& state) {
    text::Document& doc = bigDocument();
    doc.replace(kBig / 2, 1, "x");
    const auto saved = std::make_shared<const std::string>(doc.text());
    benchmark::DoNotOptimize(doc.isExactly(saved));
    for (auto _ : state) {
        doc.replace(kBig / 3, 1, "y");
        doc.undo();
        benchmark::DoNotOptimize(doc.isExactly(saved));
    }
    doc.undo();
}
BENCHMARK(BM_IsExactlyAfterSaveAndUndoBack)->Unit(benchmark::kMicrosecond);

// What larkspur keeps at a save now: a snapshot of the pieces, no copy. Taking
// one, and comparing with it after a byte changed and changed back (the
// pieces walked side by side, only moved bytes compared).
void BM_SnapshotAfterAnEdit(benchmark::State& state) {
    text::Document& doc = bigDocument();
    doc.replace(kBig / 2, 1, "x");
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.snapshot());
    }
    doc.undo();
}
BENCHMARK(BM_SnapshotAfterAnEdit)->Unit(benchmark::kMicrosecond);

// The primary selection takes a snapshot of the selected range at every
// selecting key: of nearly all of a 100 MB text after 20,000 scattered edits
// (some 20,000 pieces), and the document's part of typing over that
// selection while the snapshot is held (the nodes it shares are copied
// before they change) and its undo.
text::Document& scatteredDocument() {
    static text::Document* doc = [] {
        auto* d = new text::Document;
        d->setText(big());
        std::mt19937 random(11);
        for (int i = 0; i < 20000; ++i) {
            const std::size_t at = random() % d->size();
            d->replace(at, i % 2, i % 2 == 0 ? "\xC3\xA9" : "");
        }
        return d;
    }();
    return *doc;
}

void BM_SnapshotOfAHugeRangeAfterScatteredEdits(benchmark::State& state) {
    text::Document& doc = scatteredDocument();
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.snapshot(1, doc.size() - 1));
    }
}
BENCHMARK(BM_SnapshotOfAHugeRangeAfterScatteredEdits)->Unit(benchmark::kMicrosecond);

void BM_TypedOverAHugeRangeHeldBySnapshotThenUndo(benchmark::State& state) {
    text::Document& doc = scatteredDocument();
    const std::size_t half = doc.size() / 2;
    for (auto _ : state) {
        const text::Document::Snapshot held = doc.snapshot(0, half);
        doc.replace(0, half, "a");
        doc.undo();
    }
}
BENCHMARK(BM_TypedOverAHugeRangeHeldBySnapshotThenUndo)->Unit(benchmark::kMicrosecond);

void BM_IsExactlySnapshotAfterEditsThatCancel(benchmark::State& state) {
    text::Document& doc = bigDocument();
    const std::size_t at = kBig / 2;
    const std::string was(1, doc.byteAt(at));
    doc.replace(kBig / 3, 1, "x");
    const text::Document::Snapshot saved = doc.snapshot();
    for (auto _ : state) {
        state.PauseTiming();
        doc.replace(at, 1, "y");
        doc.replace(at, 1, was);
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc.isExactly(saved));
    }
    while (doc.canUndo()) {
        doc.undo();
    }
}
BENCHMARK(BM_IsExactlySnapshotAfterEditsThatCancel)->Unit(benchmark::kMicrosecond);

void BM_LineStart(benchmark::State& state) {
    const text::Document& doc = bigDocument();
    std::mt19937_64 random(1);
    std::uniform_int_distribution<std::size_t> line(0, doc.lineCount() - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.lineStart(line(random)));
    }
}
BENCHMARK(BM_LineStart);

void BM_LineOf(benchmark::State& state) {
    const text::Document& doc = bigDocument();
    std::mt19937_64 random(2);
    std::uniform_int_distribution<std::size_t> offset(0, doc.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.lineOf(offset(random)));
    }
}
BENCHMARK(BM_LineOf);

void BM_OffsetOf(benchmark::State& state) {
    const text::Document& doc = bigDocument();
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::size_t> line(0, doc.lineCount() - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.offsetOf(line(random), 20));
    }
}
BENCHMARK(BM_OffsetOf);

// The same lookups in one line of 5 MB: nothing may scan the whole line.
void BM_LongLineLookups(benchmark::State& state) {
    text::Document doc;
    doc.setText(std::string(5 * kMiB, 'w'));
    std::mt19937_64 random(4);
    std::uniform_int_distribution<std::size_t> offset(0, doc.size());
    for (auto _ : state) {
        const std::size_t at = offset(random);
        benchmark::DoNotOptimize(doc.lineOf(at));
        benchmark::DoNotOptimize(doc.columnOf(at));
        benchmark::DoNotOptimize(doc.offsetOf(0, at));
    }
}
BENCHMARK(BM_LongLineLookups);

// Offset to character and back in one line of 5 MB.
void BM_LongLineCharOf(benchmark::State& state) {
    text::Document doc;
    doc.setText(std::string(5 * kMiB, 'w'));
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::size_t> offset(0, doc.size());
    for (auto _ : state) {
        const std::size_t at = offset(random);
        benchmark::DoNotOptimize(doc.charOf(at));
        benchmark::DoNotOptimize(doc.offsetOfChar(at));
    }
}
BENCHMARK(BM_LongLineCharOf);

void BM_LongLineInsertThenUndo(benchmark::State& state) {
    text::Document doc;
    doc.setText(std::string(5 * kMiB, 'w'));
    std::size_t at = 17;
    for (auto _ : state) {
        doc.replace(at % doc.size(), 0, "x");
        doc.undo();
        at += 4099;
    }
}
BENCHMARK(BM_LongLineInsertThenUndo)->Unit(benchmark::kMicrosecond);

// 1000 keystrokes, one byte each, then the one undo that takes them back.
void typeInto(benchmark::State& state, text::Document& doc) {
    const std::size_t at = doc.size() / 2;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 1000; ++i) {
            doc.replace(at + i, 0, "k", text::EditKind::Typing);
        }
        doc.breakUndoRun();
        doc.undo();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
}

void BM_Typing1000Into100MB(benchmark::State& state) {
    typeInto(state, bigDocument());
}
BENCHMARK(BM_Typing1000Into100MB)->Unit(benchmark::kMicrosecond);

void BM_Typing1000Into1KB(benchmark::State& state) {
    text::Document doc;
    doc.setText(shortLines(1024));
    typeInto(state, doc);
}
BENCHMARK(BM_Typing1000Into1KB)->Unit(benchmark::kMicrosecond);

void BM_ChooseEncodingAscii(benchmark::State& state) {
    const std::string& bytes = *big();
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::chooseEncoding(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ChooseEncodingAscii)->Unit(benchmark::kMillisecond);

void BM_ChooseEncodingUtf8(benchmark::State& state) {
    static const std::string bytes = utf8Text(kBig);
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::chooseEncoding(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ChooseEncodingUtf8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
