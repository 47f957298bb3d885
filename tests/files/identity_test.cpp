/*
 * Checks that a file left changed by another program is noticed before a save goes over it. Each
 * case writes doc.txt, reads it, hands the identity that came with the read to a KnownFile,
 * changes the file and asks changedBehind. The second test takes the identity after a write
 * instead, through rememberWritten, and drops it with forget.
 */
#include "files/identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "files/textfile.h"
#include "scratch.h"

using namespace files;

namespace {

void setModified(const std::string& path, long seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // ASSERT_EQ returns from this helper only, so the calling test runs on after a failure.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FileIdentity, ASaveToTheFileReadAsksOnlyWhenAnotherProgramLeftItChanged) {
    const struct {
        const char* what;
        std::function<void(const std::string& path)> change;
        // The removed file expects false: a name with no file behind it does not count as changed.
        bool changed;
    } cases[] = {
        {"nothing", [](const std::string&) {}, false},
        {"rewritten at the same size", [](const std::string& p) { putFileBytes(p, "TEXT"); }, true},
        {"rewritten at a new size", [](const std::string& p) { putFileBytes(p, "longer"); }, true},
        {"replaced by a rename",
         [](const std::string& p) {
             // The newcomer has the same four bytes and gets the same modification time, so
             // neither size nor time gives it away, only that it is another file.
             putFileBytes(p + ".new", "text");
             ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
             setModified(p, 1'000'000'000, 0);
         },
         true},
        {"touched a nanosecond later",
         [](const std::string& p) { setModified(p, 1'000'000'000, 1); }, true},
        {"removed", [](const std::string& p) { std::remove(p.c_str()); }, false},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        const std::string path = folder / "doc.txt";
        putFileBytes(path, "text");
        // Times set apart from the clock, so that any write after the read shows.
        setModified(path, 1'000'000'000, 0);
        const TextFileRead read = readTextFile(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read.identity, identifyFile(path));
        KnownFile known;
        known.remember(path, read.identity);
        c.change(path);
        EXPECT_EQ(known.changedBehind(path), c.changed) << c.what;
        // Another name is another file: nothing of it was seen.
        putFileBytes(folder / "other.txt", "x");
        EXPECT_FALSE(known.changedBehind(folder / "other.txt")) << c.what;
    }
}

TEST(FileIdentity, WhatWasWrittenIsRememberedAndForgotten) {
    ScratchFolder folder;
    const std::string path = folder / "doc.txt";
    ASSERT_TRUE(writeTextFile(path, "first"));
    KnownFile known;
    known.rememberWritten(path);
    EXPECT_FALSE(known.changedBehind(path));
    putFileBytes(path, "someone else's");
    EXPECT_TRUE(known.changedBehind(path));
    // The foreign contents are still there, but with nothing remembered there is nothing to
    // compare them with.
    known.forget();
    EXPECT_FALSE(known.changedBehind(path));
    EXPECT_FALSE(identifyFile(folder / "none").exists);
}

}  // namespace
