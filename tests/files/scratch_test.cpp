#include "scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Run as an unprivileged user, as the tests are on a developer's machine: root
// deletes inside a read-only folder all the same.
TEST(ScratchFolder, IsRemovedWithFoldersLeftReadOnly) {
    const std::string answer = files::runUnprivileged([] {
        std::string path;
        {
            files::ScratchFolder folder;
            path = folder.path();
            fs::create_directories(folder / "locked/deeper");
            files::putFileBytes(folder / "locked/deeper/doc.txt", "x");
            ::chmod((folder / "locked/deeper").c_str(), 0555);
            ::chmod((folder / "locked").c_str(), 0555);
            ::chmod(path.c_str(), 0555);
        }
        std::error_code ignored;
        return fs::exists(path, ignored) ? "left: " + path : std::string("removed");
    });
    EXPECT_EQ(answer, "removed");
}

}  // namespace
