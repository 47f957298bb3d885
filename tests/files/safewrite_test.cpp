/*
 * Saves files through replaceFileContents in scratch folders and compares contents, mode, owner,
 * links and listings with what a save must leave. Some cases expect a new file in place of the old
 * one; others expect a rewrite in place, as for hard links, folders that take no new file and
 * files of another owner. Failures are forced with a file size limit, a hook between rewrite
 * steps, or a child process that dies or gives up root. The umask, size limit and hook belong to
 * the whole process, so tests that change them put them back for those that follow.
 */
#include "files/safewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "files/textfile.h"
#include "scratch.h"

using namespace files;

namespace {

namespace fs = std::filesystem;

// Uses lstat, so for a symbolic link the answer describes the link itself and not its target. The
// keyword `struct` is needed because the function stat hides the type of the same name.
struct stat statOf(const std::string& path) {
    // Zeroed first, so that a missing path gives mode, owner and link count 0 instead of stray
    // stack bytes.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// A "full disk" for this process: writes beyond `bytes` fail with EFBIG.
class FileSizeLimit {
public:
    // Lowers only the soft limit. The hard limit stays as it was, which lets even an unprivileged
    // process raise the soft one again in the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ kills the process that writes past the limit. Ignored, it lets the
        // write return EFBIG, which is the error the tests look for.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // A copy would restore the limit and the signal action a second time, perhaps in the middle of
    // another object's scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Comes after the limit is lifted, so that no write can meet the low limit while the
        // signal's deadly default is back.
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// The old text is longer than the new, so a save that forgot to cut the file would show a tail.
// The mask 07777 drops the file type bits and keeps the permission, set-id and sticky bits. The
// listing shows that no temporary stays behind.
TEST(SafeWrite, ReplacesContentsAndKeepsTheMode) {
    ScratchFolder folder;
    const std::string path = folder / "doc.txt";
    putFileBytes(path, "old contents, longer than the new");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(replaceFileContents(path, "new"));
    EXPECT_EQ(fileBytes(path), "new");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(folderListing(folder.path()), "doc.txt");
}

// A new file is expected to get 0666 less the umask: 0666 & ~027 = 0640. That differs from both a
// private 0600 and a common 0644, so a fixed mode in the save would be noticed.
TEST(SafeWrite, NewFileGetsTheUsualMode) {
    ScratchFolder folder;
    const mode_t saved = ::umask(027);
    // The result is kept and checked only after the umask is back, because a failing ASSERT leaves
    // the function at once.
    const Status written = replaceFileContents(folder / "new.txt", "x");
    ::umask(saved);
    ASSERT_TRUE(written) << written.error;
    EXPECT_EQ(statOf(folder / "new.txt").st_mode & 07777, 0640u);
}

// The umask as another thread sees it, from the process's status.
std::string umaskLine() {
    // umask() can report the mask only by setting a new one, which would itself disturb what is
    // being watched. Reading /proc leaves it alone.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            return line;
        }
    }
    return "";
}

// The umask is shared by all threads of a process, so a save that set it for a moment could give
// another thread's files the wrong mode. One thread saves while another keeps reading the mask.
TEST(SafeWrite, SavingNewFilesNeverChangesTheUmaskForOtherThreads) {
    ScratchFolder folder;
    const mode_t saved = ::umask(022);
    const std::string expected = umaskLine();
    // Checked before the thread starts: returning from here later, with the thread not yet joined,
    // would end the whole process.
    ASSERT_EQ(expected, "Umask:\t0022");
    std::atomic<bool> saving{true};
    std::atomic<int> looks{0};
    std::atomic<int> wrong{0};
    std::thread watcher([&] {
        while (saving) {
            // The comparison adds 0 or 1, so `wrong` counts the looks that saw a different mask.
            // It also ends the saving loop early.
            wrong += umaskLine() != expected;
            ++looks;
        }
    });
    // A brief change of the umask shows within a hundred saves or so.
    const std::string path = folder / "new.txt";
    // The file is unlinked before each save, so that each round goes through the creation of a new
    // file, where the umask matters.
    for (int saves = 0; saves < 600 && wrong == 0; ++saves) {
        ::unlink(path.c_str());
        const Status written = replaceFileContents(path, "x");
        if (!written) {
            // Records the failure and leaves the loop instead of using ASSERT, which would return
            // past the join; destroying a thread that is still joinable calls std::terminate.
            ADD_FAILURE() << written.error;
            break;
        }
    }
    // The flag must fall before the join, or the watcher would loop for ever.
    saving = false;
    watcher.join();
    ::umask(saved);
    // Without one look at least, a `wrong` of 0 would prove nothing.
    EXPECT_GT(looks, 0);
    EXPECT_EQ(wrong, 0) << "in " << looks << " looks";
}

// The new text of 10000 bytes cannot fit under the limit of 4096, so the save fails part-way. The
// old file must not have been touched by then, and the unfinished one must be gone.
TEST(SafeWrite, FullDiskLeavesTheOldFileAndNoTemporary) {
    ScratchFolder folder;
    const std::string path = folder / "doc.txt";
    putFileBytes(path, "old");
    Status written;
    {
        // The limit ends with this block, before the checks, so that a failure message written to
        // a log file is not cut off by it.
        FileSizeLimit limit(4096);
        written = replaceFileContents(path, std::string(10000, 'n'));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(written.error, std::strerror(EFBIG));
    EXPECT_EQ(fileBytes(path), "old");
    EXPECT_EQ(folderListing(folder.path()), "doc.txt");
}

// Saves `path` in a child that the file size limit kills half-way through
// the write, as a crash would; true when it died so.
bool saveAndDie(const std::string& path) {
    // The limits and the signal action are changed in the child alone; the parent's stay as they
    // are.
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        // The default action of SIGXFSZ also dumps core, so a soft core limit of 0 keeps a core
        // file from being left behind.
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // An ignored signal stays ignored across fork. The default is set explicitly, so that the
        // write past 4096 bytes kills the child instead of failing with EFBIG.
        std::signal(SIGXFSZ, SIG_DFL);
        (void)replaceFileContents(path, std::string(10000, 'n'));
        ::_exit(0);
    }
    int status = 0;
    // A failed fork gives -1 and so false. A child that got through the save leaves by _exit(0),
    // was not signalled, and also gives false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGXFSZ;
}

// Moves the access and modification times back from where they stand, so calls add up. The
// function has to return void for ASSERT_EQ to compile, and a failure here ends only this helper,
// not the test that called it.
void makeOlder(const std::string& path, int seconds) {
    const struct stat info = statOf(path);
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[0].tv_sec -= seconds;
    times[1].tv_sec -= seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(SafeWrite, WhatAnInterruptedSaveLeftIsRemovedByALaterSaveOnceItIsOld) {
    setProgramName("larkspur");
    ScratchFolder folder;
    const std::string path = folder / "doc.txt";
    putFileBytes(path, "old");
    ASSERT_TRUE(saveAndDie(path));
    EXPECT_EQ(fileBytes(path), "old");
    const std::string listing = folderListing(folder.path());
    // The leftover's name is a dot, the file's name, a dot, the program name, "-save-" and six
    // letters or digits. The dot sorts before "d", so it comes first in the listing.
    ASSERT_TRUE(std::regex_match(
        listing, std::regex(R"(\.doc\.txt\.larkspur-save-[A-Za-z0-9]{6} doc\.txt)")))
        << listing;
    // Everything up to the first space is the leftover's name, since neither name in this folder
    // holds a space.
    const std::string leftover = folder / listing.substr(0, listing.find(' '));

    // Young, it may be another instance's save still running.
    ASSERT_TRUE(replaceFileContents(path, "new"));
    // A leftover a moment old must survive, and the successful save must add nothing of its own,
    // so the listing is unchanged.
    EXPECT_EQ(folderListing(folder.path()), listing);
    makeOlder(leftover, 90);
    ASSERT_TRUE(replaceFileContents(path, "newer"));
    EXPECT_EQ(folderListing(folder.path()), "doc.txt");
    EXPECT_EQ(fileBytes(path), "newer");
}

// Expects a save to remove a leftover only if it is old enough, is a regular file of the same
// user, and bears exactly this file's and this program's name. The ages 30 and 90 seconds put the
// limit somewhere between them.
TEST(SafeWrite, ASaveRemovesOnlyOldLeftoversOfItsOwnFile) {
    setProgramName("penwick");
    ScratchFolder folder;
    enum Kind { File, Folder, Link, OthersFile };
    struct Leftover {
        const char* name;
        int age;
        bool removed;
        // The default lets rows for plain files leave the kind out.
        Kind kind = File;
    };
    // The rows that must stay each differ from the first in one respect, such as age, file name,
    // program, "-old-" for "-save-", the length or characters of the suffix, or the kind of entry.
    // A rule that is loosened thus fails on the row for it, whose name is printed.
    const Leftover leftovers[] = {
        {".doc.txt.penwick-save-Ab12Cd", 90, true},
        {".doc.txt.penwick-save-000000", 90 * 24 * 3600, true},
        {".doc.txt.penwick-save-Xy34Zw", 30, false},
        {".notes.txt.penwick-save-Ab12Cd", 90, false},
        {".doc.txt.larkspur-save-Ab12Cd", 90, false},
        {".doc.txt.penwick-old-Ab12Cd", 90, false},
        {".doc.txt.Ab12Cd", 90, false},
        {".doc.txt.penwick-save-Ab12C", 90, false},
        {".doc.txt.penwick-save-Ab12Cde", 90, false},
        {".doc.txt.penwick-save-Ab 2Cd", 90, false},
        {".doc.txt.penwick-save-Ab12Cd~", 90, false},
        {"doc.txt.penwick-save-Ab12Cd", 90, false},
        {".DOC.txt.penwick-save-Ab12Cd", 90, false},
        {".doc.txt.penwick-save-F0lder", 90, false, Folder},
        {".doc.txt.penwick-save-L1nk00", 90, false, Link},
        {".doc.txt.penwick-save-N0body", 90, false, OthersFile},
    };
    for (const Leftover& l : leftovers) {
        const std::string path = folder / l.name;
        // Only root can give a file to another user. The checking loop skips the same row, as a
        // file never made would look like one wrongly removed.
        if (l.kind == OthersFile && ::geteuid() != 0) {
            continue;
        }
        if (l.kind == Folder) {
            fs::create_directory(path);
        } else if (l.kind == Link) {
            // Points at the young leftover made by an earlier row, so the link has a live target.
            fs::create_symlink(".doc.txt.penwick-save-Xy34Zw", path);
        } else {
            putFileBytes(path, "left");
        }
        if (l.kind == OthersFile) {
            ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
        }
        // Ageing comes last, because writing the file would set its time to now again. It does not
        // follow links: otherwise the link's row would make its target 30 + 90 = 120 seconds old,
        // and that one would be removed although it must stay.
        makeOlder(path, l.age);
    }
    // doc.txt does not exist yet, so this also shows that the first save of a file clears old
    // leftovers.
    ASSERT_TRUE(replaceFileContents(folder / "doc.txt", "new"));
    for (const Leftover& l : leftovers) {
        if (l.kind == OthersFile && ::geteuid() != 0) {
            continue;
        }
        // symlink_status looks at the entry itself, so the link counts as present whatever becomes
        // of its target.
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / l.name)), !l.removed) << l.name;
    }
}

// A rename onto the link's own path would replace the link with a plain file and leave the target
// old. The save has to follow the chain relative, absolute, real/doc.txt and replace the last one,
// keeping its mode 0600.
TEST(SafeWrite, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
    ScratchFolder folder;
    fs::create_directory(folder / "real");
    putFileBytes(folder / "real/doc.txt", "old");
    ::chmod((folder / "real/doc.txt").c_str(), 0600);
    // A chain: a relative link to an absolute one.
    fs::create_symlink(folder / "real/doc.txt", folder / "absolute");
    fs::create_symlink("absolute", folder / "relative");

    ASSERT_TRUE(replaceFileContents(folder / "relative", "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "relative"));
    EXPECT_TRUE(fs::is_symlink(folder / "absolute"));
    EXPECT_EQ(fs::read_symlink(folder / "relative"), "absolute");
    EXPECT_EQ(fileBytes(folder / "real/doc.txt"), "new");
    EXPECT_EQ(statOf(folder / "real/doc.txt").st_mode & 07777, 0600u);
    EXPECT_EQ(folderListing(folder / "real"), "doc.txt");
}

TEST(SafeWrite, DanglingLinkGetsItsFileCreated) {
    ScratchFolder folder;
    // The target is relative, so it must be resolved against the link's folder and not the working
    // directory for later.txt to appear in the scratch folder.
    fs::create_symlink("later.txt", folder / "link");
    ASSERT_TRUE(replaceFileContents(folder / "link", "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(fileBytes(folder / "later.txt"), "new");
}

TEST(SafeWrite, LinkLoopFails) {
    ScratchFolder folder;
    // a leads to b and b back to a, so following them has no end; the save must give up with the
    // system's ELOOP.
    fs::create_symlink("b", folder / "a");
    fs::create_symlink("a", folder / "b");
    const Status written = replaceFileContents(folder / "a", "x");
    EXPECT_FALSE(written);
    EXPECT_EQ(written.error, std::strerror(ELOOP));
}

// Renaming a new file over doc.txt would split the pair: other.txt would keep the old inode and
// the old text. The same inode number, a link count of 2 and the new text under the other name
// together show a rewrite in place.
TEST(SafeWrite, HardLinkedFileIsRewrittenInPlace) {
    ScratchFolder folder;
    putFileBytes(folder / "doc.txt", "old contents");
    fs::create_hard_link(folder / "doc.txt", folder / "other.txt");
    const ino_t inode = statOf(folder / "doc.txt").st_ino;

    ASSERT_TRUE(replaceFileContents(folder / "doc.txt", "new"));
    EXPECT_EQ(fileBytes(folder / "other.txt"), "new");
    EXPECT_EQ(statOf(folder / "doc.txt").st_ino, inode);
    EXPECT_EQ(statOf(folder / "doc.txt").st_nlink, 2u);
    EXPECT_EQ(folderListing(folder.path()), "doc.txt other.txt");
}

TEST(SafeWrite, FailedInPlaceWritePutsTheOldContentsBack) {
    ScratchFolder folder;
    // 3000 bytes fit under the limit of 4096 and 10000 do not, so the new text fails while putting
    // the old one back can still succeed. The file must also return to its old length.
    const std::string old(3000, 'o');
    putFileBytes(folder / "doc.txt", old);
    fs::create_hard_link(folder / "doc.txt", folder / "other.txt");
    Status written;
    {
        FileSizeLimit limit(4096);
        written = replaceFileContents(folder / "doc.txt", std::string(10000, 'n'));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(written.error, std::strerror(EFBIG));
    EXPECT_EQ(fileBytes(folder / "other.txt"), old);
    EXPECT_EQ(folderListing(folder.path()), "doc.txt other.txt");
}

// Carries the chosen step to the hook, whose only argument is the step just reached. Set it before
// installing the hook.
RewriteStep stopAt;
// True lets the rewrite go on; false at the chosen step abandons it there, as if the program had
// stopped.
bool stopAtTheStepChosen(RewriteStep step) {
    return step != stopAt;
}

TEST(SafeWrite, ARewriteInPlaceCutShortLeavesItsCopyBesideTheFileUntilItIsDealtWith) {
    setProgramName("larkspur");
    const std::string old = "old contents, longer than the new";
    // After the copying step the file itself is still untouched. After the writing step the new
    // text lies over the start of the old and the tail is not yet cut off: "new" over "old
    // contents, ..." reads "new contents, ...".
    const struct {
        RewriteStep step;
        std::string left;
    } cases[] = {
        {RewriteStep::OldContentsCopied, old},
        {RewriteStep::NewContentsWritten, "new" + old.substr(3)},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        const std::string path = folder / "doc.txt";
        putFileBytes(path, old);
        fs::create_hard_link(path, folder / "other.txt");
        stopAt = c.step;
        setRewriteHook(stopAtTheStepChosen);
        const Status written = replaceFileContents(path, "new");
        // Taken out before any check can return, and so that the later save in this round runs to
        // its end.
        setRewriteHook(nullptr);
        EXPECT_FALSE(written);
        EXPECT_EQ(fileBytes(path), c.left);

        const std::vector<std::string> copies = interruptedRewrites(path);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(
            std::regex_match(copies[0], std::regex(R"(\.doc\.txt\.larkspur-old-[A-Za-z0-9]{6})")))
            << copies[0];
        // At either step the copy already holds the old contents in full, so they can be recovered
        // even when the file is half new.
        EXPECT_EQ(fileBytes(folder / copies[0]), old);

        // A later save completes, and leaves the earlier copy for the person to judge.
        ASSERT_TRUE(replaceFileContents(path, "newer"));
        EXPECT_EQ(fileBytes(folder / "other.txt"), "newer");
        // The later save makes no lasting copy of its own and does not touch the one from the
        // interrupted save.
        EXPECT_EQ(interruptedRewrites(path), copies);
        EXPECT_EQ(folderListing(folder.path()), copies[0] + " doc.txt other.txt");
    }
}

TEST(SafeWrite, InterruptedRewritesAreTheCopiesOfThatFileOnly) {
    ScratchFolder folder;
    putFileBytes(folder / "doc.txt", "text");
    fs::create_symlink("doc.txt", folder / "shortcut");
    // A copy counts whatever program made it, even one with hyphens in its name. A dot in the
    // program part is refused: ".doc.txt.x.larkspur-old-Ab12Cd" would otherwise pass for a copy of
    // doc.txt although it belongs to a file named doc.txt.x.
    const struct {
        const char* name;
        bool found;
    } entries[] = {
        {".doc.txt.larkspur-old-Ab12Cd", true},    {".doc.txt.penwick-old-000000", true},
        {".doc.txt.my_tool-2-old-Xy34Zw", true},   {".doc.txt.larkspur-save-Ab12Cd", false},
        {".doc.txt.larkspur-old-Ab12C", false},    {".doc.txt.larkspur-old-Ab12Cde", false},
        {".doc.txt.larkspur-old-Ab 2Cd", false},   {".doc.txt.-old-Ab12Cd", false},
        {".doc.txt.x.larkspur-old-Ab12Cd", false}, {".notes.txt.larkspur-old-Ab12Cd", false},
        {".DOC.txt.larkspur-old-Ab12Cd", false},   {"doc.txt.larkspur-old-Ab12Cd", false},
    };
    std::vector<std::string> expected;
    for (const auto& e : entries) {
        putFileBytes(folder / e.name, "old");
        if (e.found) {
            expected.emplace_back(e.name);
        }
    }
    // The name fits the pattern, but a folder is no copy, so it is left out of `expected`.
    fs::create_directory(folder / ".doc.txt.larkspur-old-F0lder");
    // The result is expected in sorted order, while the table has penwick before my_tool.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(interruptedRewrites(folder / "doc.txt"), expected);
    // Asked through a link, the search must use the target's name, as the save does.
    EXPECT_EQ(interruptedRewrites(folder / "shortcut"), expected);
    // notes.txt itself was never made; its copy must be found all the same.
    EXPECT_EQ(interruptedRewrites(folder / "notes.txt"),
              std::vector<std::string>{".notes.txt.larkspur-old-Ab12Cd"});
    EXPECT_TRUE(interruptedRewrites(folder / "none/doc.txt").empty());
}

TEST(SafeWrite, FailuresNameTheSystemsReason) {
    ScratchFolder folder;
    EXPECT_EQ(replaceFileContents(folder / "none/doc.txt", "x").error, std::strerror(ENOENT));
    EXPECT_EQ(replaceFileContents(folder.path(), "x").error, "is a folder");
    // The device must be refused before anything is renamed, since root could otherwise replace
    // /dev/null with a plain file.
    EXPECT_EQ(replaceFileContents("/dev/null", "x").error, "is not a regular file");
    EXPECT_EQ(folderListing(folder.path()), "");
}

// A folder that takes no new file, as an unprivileged user sees it.
class ReadOnlyFolder : public testing::Test {
protected:
    // The file is put inside before the folder loses its write permission. Owner and mode are set
    // so that the folder alone stands in the way: its owner may write the file but can add nothing
    // beside it.
    void SetUp() override {
        fs::create_directory(folder / "locked");
        putFileBytes(path, "old contents");
        fs::create_directory(folder / "tmp");
        for (const std::string& p : {folder / "locked", path, folder / "tmp"}) {
            ASSERT_EQ(::chown(p.c_str(), owner(), owner()), 0);
        }
        ::chmod(path.c_str(), 0644);
        ::chmod((folder / "locked").c_str(), 0555);
    }
    // In the child, the system's temporary folder is one the test can inspect.
    std::string write(const std::string& bytes) {
        // TMPDIR is set in the child only, so the parent's environment stays as it was, and what a
        // save leaves in the temporary folder can be listed afterwards.
        const std::string tmp = folder / "tmp";
        return runUnprivileged([&] {
            ::setenv("TMPDIR", tmp.c_str(), 1);
            const Status written = replaceFileContents(path, bytes);
            return written ? std::string("ok") : written.error;
        });
    }
    // The user the child will run as: runUnprivileged drops root to kNobody and otherwise keeps
    // the current user.
    static unsigned owner() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

    ScratchFolder folder;
    // Must be declared after `folder`, since members are initialised in that order and this one is
    // built from it.
    std::string path = folder / "locked/doc.txt";
};

TEST_F(ReadOnlyFolder, WritableFileIsRewrittenInPlace) {
    EXPECT_EQ(write("new"), "ok");
    EXPECT_EQ(fileBytes(path), "new");
    EXPECT_EQ(folderListing(folder / "locked"), "doc.txt");
    EXPECT_EQ(folderListing(folder / "tmp"), "");
}

// The user owns the file and could change its mode, but a save must respect the missing write
// permission and not work round it.
TEST_F(ReadOnlyFolder, ReadOnlyFileIsRefusedAndKept) {
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(write("new"), std::strerror(EACCES));
    EXPECT_EQ(fileBytes(path), "old contents");
    EXPECT_EQ(folderListing(folder / "tmp"), "");
}

TEST_F(ReadOnlyFolder, FullDiskDuringTheRewriteRestoresTheOldContents) {
    const std::string tmp = folder / "tmp";
    const std::string answer = runUnprivileged([&] {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        // Set within the child, so that it bounds the save there and leaves the parent alone. The
        // 12 old bytes fit under it and can be put back.
        FileSizeLimit limit(4096);
        const Status written = replaceFileContents(path, std::string(10000, 'n'));
        return written ? std::string("ok") : written.error;
    });
    EXPECT_EQ(answer, std::strerror(EFBIG));
    EXPECT_EQ(fileBytes(path), "old contents");
    EXPECT_EQ(folderListing(folder / "tmp"), "");
}

// Only a string comes back from the child, so the Status is turned into "ok" or its error text.
std::string writeUnprivileged(const std::string& path, const std::string& bytes) {
    return runUnprivileged([&] {
        const Status written = replaceFileContents(path, bytes);
        return written ? std::string("ok") : written.error;
    });
}

// A rename needs write permission on the folder, not on the file, so it would succeed here. The
// refusal therefore depends on the save checking the file's own mode.
TEST(SafeWrite, ReadOnlyFileInAWritableFolderIsRefused) {
    ScratchFolder folder;
    const unsigned user = ::geteuid() == 0 ? kNobody : ::geteuid();
    ASSERT_EQ(::chown(folder.path().c_str(), user, user), 0);
    putFileBytes(folder / "doc.txt", "old");
    ASSERT_EQ(::chown((folder / "doc.txt").c_str(), user, user), 0);
    ::chmod((folder / "doc.txt").c_str(), 0444);
    EXPECT_EQ(writeUnprivileged(folder / "doc.txt", "new"), std::strerror(EACCES));
    EXPECT_EQ(fileBytes(folder / "doc.txt"), "old");
}

// The folder lets anyone add files, so a rename would work but would leave a file owned by
// kNobody. Owner 0 afterwards shows that the bytes were written into the existing file.
TEST(SafeWrite, SomeoneElsesFileInASharedFolderKeepsItsOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a second user";
    }
    ScratchFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    putFileBytes(folder / "shared.txt", "old");
    ::chmod((folder / "shared.txt").c_str(), 0666);
    EXPECT_EQ(writeUnprivileged(folder / "shared.txt", "new"), "ok");
    EXPECT_EQ(fileBytes(folder / "shared.txt"), "new");
    EXPECT_EQ(statOf(folder / "shared.txt").st_uid, 0u);
    EXPECT_EQ(statOf(folder / "shared.txt").st_mode & 07777, 0666u);
    EXPECT_EQ(folderListing(folder.path()), "shared.txt");
}

TEST(SafeWrite, LeavesNoDescriptorOpen) {
    ScratchFolder folder;
    putFileBytes(folder / "doc.txt", "old");
    fs::create_hard_link(folder / "doc.txt", folder / "other.txt");
    // The count includes the descriptor opened for counting; the same one is in the second count,
    // so the two can be compared.
    const int before = openDescriptorCount();
    EXPECT_TRUE(replaceFileContents(folder / "doc.txt", "in place"));
    EXPECT_TRUE(replaceFileContents(folder / "new.txt", "renamed"));
    EXPECT_FALSE(replaceFileContents(folder / "none/doc.txt", "x"));
    {
        // 16 bytes are too few for the 100 of each save but enough for the old texts of 7 and 8
        // bytes. So both the replacing and the in-place route go through their failure paths.
        FileSizeLimit limit(16);
        EXPECT_FALSE(replaceFileContents(folder / "new.txt", std::string(100, 'x')));
        EXPECT_FALSE(replaceFileContents(folder / "doc.txt", std::string(100, 'x')));
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
