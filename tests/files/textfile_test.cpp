/*
 * Runs readTextFile and writeTextFile against real files in a scratch folder. Small fixed inputs
 * and seeded random bytes are read and compared with the expected text or with a slow byte by byte
 * model. Writes are checked both as raw bytes on disk and by reading them back. A second table
 * lists paths that a read must refuse, each with its exact reason. Counts of open descriptors,
 * taken before and after the calls, show that failures release what they opened.
 */
#include "files/textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "scratch.h"

using namespace files;

namespace {

using namespace std::string_literals;

// The line rules spelled out byte by byte, to check the fast reader against.
std::string linesOf(const std::string& bytes) {
    std::string text;
    bool lineOpen = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A CR ends the line whether or not an LF follows, and comes out as CR LF either way.
        if (bytes[i] == '\r') {
            text += "\r\n";
            // The LF of a pair is skipped here, or the next turn would take it for the first byte
            // of a new line. In "\r\r\nX" the first CR stands alone and the second takes the LF,
            // which gives two line ends before X.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            lineOpen = false;
        } else {
            // An LF with no CR before it is ordinary content and leaves the line open.
            text += bytes[i];
            lineOpen = true;
        }
    }
    // Only an open line gets an end added, so empty input stays empty while "A\nB\n" becomes
    // "A\nB\n\r\n".
    return lineOpen ? text + "\r\n" : text;
}

struct LineCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// GoogleTest finds this by argument lookup and prints the name in failure messages instead of the
// raw struct.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadLines : public testing::TestWithParam<LineCase> {};

TEST_P(ReadLines, FollowsTheLineRules) {
    ScratchFolder folder;
    putFileBytes(folder / "doc.txt", GetParam().bytes);
    const TextFileRead read = readTextFile(folder / "doc.txt");
    EXPECT_TRUE(read.opened);
    EXPECT_TRUE(read.complete);
    EXPECT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.text, GetParam().text);
}

// The case names become test names, so they must be unique and hold only letters and digits. The s
// suffix on the last case keeps the bytes after its first NUL, which a plain literal turned into a
// string would lose. Its final NUL follows a line end and so opens a new line that needs an end of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadLines,
    testing::Values(
        LineCase{"empty", "", ""}, LineCase{"lastLineUnended", "A\r\nB", "A\r\nB\r\n"},
        LineCase{"lastLineEnded", "A\r\nB\r\n", "A\r\nB\r\n"},
        LineCase{"onlyALineEnd", "\r\n", "\r\n"}, LineCase{"loneCrEndsALine", "A\rB", "A\r\nB\r\n"},
        LineCase{"loneCrAtTheEnd", "A\r", "A\r\n"}, LineCase{"onlyALoneCr", "\r", "\r\n"},
        LineCase{"twoLoneCrs", "\r\r", "\r\n\r\n"},
        LineCase{"loneCrBeforeCrLf", "\r\r\nX", "\r\n\r\nX\r\n"},
        LineCase{"lfOnlyIsOneLine", "A\nB\n", "A\nB\n\r\n"},
        LineCase{"lfBeforeCr", "A\n\r", "A\n\r\n"}, LineCase{"lfCrLf", "\n\r\n", "\n\r\n"},
        LineCase{"nulAndHighBytes", "a\0b\xff\x80\r\n\0"s, "a\0b\xff\x80\r\n\0\r\n"s}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The seed fixes the sequence, so a failure reported with its seed can be repeated.
std::string randomBytes(std::size_t size, unsigned seed, bool manyLineEnds) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 3);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        const int b = byte(random);
        // With manyLineEnds, about half the bytes (values below 128) are replaced by CR, LF, NUL
        // or x. This makes runs such as CR CR LF common, where plain random bytes seldom hold
        // them. The index runs from 0 to 3 and stays within the four characters.
        c = static_cast<char>(manyLineEnds && b < 128 ? "\r\n\0x"[pick(random)] : b);
    }
    return bytes;
}

TEST(TextFile, RandomBytesReadAsTheLineRulesSayAndSurviveAWriteBack) {
    ScratchFolder folder;
    const std::string path = folder / "random.bin";
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // Sizes run from 40000 to 240000 bytes, and the even seeds are the ones dense in line
        // ends.
        const std::string bytes = randomBytes(seed * 40000, seed, seed % 2 == 0);
        putFileBytes(path, bytes);
        const TextFileRead read = readTextFile(path);
        ASSERT_TRUE(read.complete) << read.error;
        ASSERT_EQ(read.text, linesOf(bytes)) << "seed " << seed;

        ASSERT_TRUE(writeTextFile(path, read.text));
        // The write adds a line end even though the text just read already has one, so the file is
        // two bytes longer than the text.
        ASSERT_EQ(fileBytes(path), read.text + "\r\n");
        // Text that already follows the rules comes back byte for byte.
        ASSERT_EQ(readTextFile(path).text, read.text + "\r\n");
    }
}

TEST(TextFile, EveryByteValueSurvivesInsideALine) {
    ScratchFolder folder;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        // CR is left out because alone it would come back as CR LF. LF stays in, being ordinary
        // content.
        if (b != '\r') {
            all += static_cast<char>(b);
        }
    }
    ASSERT_TRUE(writeTextFile(folder / "all.bin", all));
    EXPECT_EQ(fileBytes(folder / "all.bin"), all + "\r\n");
    EXPECT_EQ(readTextFile(folder / "all.bin").text, all + "\r\n");
}

TEST(TextFile, WritingAddsOneLineEndEachTime) {
    ScratchFolder folder;
    const std::string path = folder / "doc.txt";
    ASSERT_TRUE(writeTextFile(path, ""));
    EXPECT_EQ(fileBytes(path), "\r\n");
    // The first write closes the line holding B. From then on the text read back is already ended,
    // so each further write adds one empty line.
    std::string text = "A\r\nB";
    for (const char* expected : {"A\r\nB\r\n", "A\r\nB\r\n\r\n", "A\r\nB\r\n\r\n\r\n"}) {
        ASSERT_TRUE(writeTextFile(path, text));
        text = readTextFile(path).text;
        EXPECT_EQ(text, expected);
    }
}

// Pieces are written one after another, also where the file is rewritten in
// place (a second hard link) and longer old contents must be cut off.
TEST(TextFile, PiecesAreWrittenInOrderThenOneLineEnd) {
    ScratchFolder folder;
    const std::string path = folder / "doc.txt";
    const std::string link = folder / "link.txt";
    ASSERT_TRUE(writeTextFile(path, std::string(1000, 'x')));
    // The first round writes to a file with one name. The second writes through the new link and
    // still checks through path, so it passes only if both names go on sharing one file.
    for (const std::string& name : {path, link}) {
        SCOPED_TRACE(name);
        // The empty piece adds nothing, and no separator is put between pieces.
        ASSERT_TRUE(writeTextFile(name, std::vector<std::string_view>{"A\r\n", "", "B\nC"}));
        EXPECT_EQ(fileBytes(path), "A\r\nB\nC\r\n");
        ASSERT_TRUE(writeTextFile(name, std::vector<std::string_view>{}));
        EXPECT_EQ(fileBytes(path), "\r\n");
        if (name == path) {
            // Long contents again, so that the second round also has something to cut off.
            ASSERT_TRUE(writeTextFile(path, std::string(1000, 'x')));
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0) << std::strerror(errno);
        }
    }
}

struct Refusal {
    const char* name;
    // Builds the path inside the running test, because the scratch folder does not exist yet when
    // the table is made.
    std::string (*make)(const ScratchFolder&);
    // True where the file could be opened and was refused only afterwards, as with one that is too
    // large or whose read fails.
    bool opened;
    std::string error;
};

void PrintTo(const Refusal& c, std::ostream* out) {
    *out << c.name;
}

class RefusedFiles : public testing::TestWithParam<Refusal> {};

// None of these may block or leave the file open.
TEST_P(RefusedFiles, FailWithAReason) {
    ScratchFolder folder;
    const std::string path = GetParam().make(folder);
    // Counted after make, so that only the read itself is measured.
    const int before = openDescriptorCount();
    const TextFileRead read = readTextFile(path);
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_EQ(read.opened, GetParam().opened);
    EXPECT_FALSE(read.complete);
    EXPECT_FALSE(read);
    // A failed read hands over no partial text.
    EXPECT_EQ(read.text, "");
    EXPECT_EQ(read.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFiles,
    testing::Values(
        Refusal{"missing", [](const ScratchFolder& f) { return f / "none.txt"; }, false,
                std::strerror(ENOENT)},
        Refusal{"inMissingFolder", [](const ScratchFolder& f) { return f / "none/x.txt"; }, false,
                std::strerror(ENOENT)},
        Refusal{"folder", [](const ScratchFolder& f) { return f.path(); }, false, "is a folder"},
        // Not cut at the NUL, which would read doc.txt.
        Refusal{"nulInName",
                [](const ScratchFolder& f) {
                    putFileBytes(f / "doc.txt", "other");
                    return f / "doc.txt" + std::string(1, '\0') + ".bak";
                },
                false, "its name holds a NUL character"},
        Refusal{"fifoWithNoWriter",
                [](const ScratchFolder& f) {
                    ::mkfifo((f / "pipe").c_str(), 0600);
                    // A plain blocking open for reading would wait here for a writer, and the test
                    // would hang instead of failing.
                    return f / "pipe";
                },
                false, "is not a regular file"},
        Refusal{"endlessDevice", [](const ScratchFolder&) { return std::string("/dev/zero"); },
                false, "is a device"},
        Refusal{"tooLarge",
                [](const ScratchFolder& f) {
                    // Sparse: no disk space is taken.
                    putFileBytes(f / "huge.txt", "");
                    // One byte over the limit. EXPECT is used because ASSERT returns without a
                    // value, which a lambda returning a string does not allow.
                    EXPECT_EQ(::truncate((f / "huge.txt").c_str(), kMaxTextFileSize + 1), 0);
                    return f / "huge.txt";
                },
                true, "is too large"},
        // A regular file whose every read fails.
        Refusal{"readFails", [](const ScratchFolder&) { return std::string("/proc/self/mem"); },
                true, std::strerror(EIO)}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(TextFile, WritingFailsWithTheSystemsReason) {
    ScratchFolder folder;
    const Status missingFolder = writeTextFile(folder / "none/doc.txt", "x");
    EXPECT_FALSE(missingFolder);
    EXPECT_EQ(missingFolder.error, std::strerror(ENOENT));
    const Status overFolder = writeTextFile(folder.path(), "x");
    EXPECT_FALSE(overFolder);
    EXPECT_EQ(overFolder.error, "is a folder");
    putFileBytes(folder / "doc.txt", "kept");
    // A path cut at the NUL would name doc.txt and overwrite it, which the check of its contents
    // below would show.
    const Status nulInName = writeTextFile(folder / "doc.txt" + std::string(1, '\0') + "x", "x");
    EXPECT_EQ(nulInName.error, "its name holds a NUL character");
    EXPECT_EQ(fileBytes(folder / "doc.txt"), "kept");
}

TEST(TextFile, LeavesNoDescriptorOpen) {
    ScratchFolder folder;
    putFileBytes(folder / "doc.txt", "A\rB");
    const int before = openDescriptorCount();
    // Success and failure of both calls are mixed, so a descriptor lost on one of these paths
    // raises the final count.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(readTextFile(folder / "doc.txt"));
        EXPECT_FALSE(readTextFile(folder / "none.txt").opened);
        EXPECT_TRUE(writeTextFile(folder / "doc.txt", "new"));
        EXPECT_FALSE(writeTextFile(folder / "none/doc.txt", "new"));
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
