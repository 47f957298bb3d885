/*
 * Checks how hostPath turns DOS paths into host paths below a data folder. A drive letter leads
 * through an entry of `dosdevices`, and C: gets a link to a folder of its own when it has no
 * entry; a path without a drive letter only has its backslashes turned. Each test starts with a
 * fresh scratch folder, lays out links and files, then compares the mapped string. Several go on
 * to read or write through the result, or check what the mapping created.
 */
#include "files/drivepath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/settings.h"
#include "files/textfile.h"
#include "scratch.h"

using namespace files;

namespace {

namespace fs = std::filesystem;

class DrivePath : public testing::Test {
protected:
    std::string map(const std::string& dosPath) { return hostPath(dosPath, data); }
    // Expected paths go through the link `c:`, not through `drive_c`, since the mapping does not
    // resolve links.
    std::string driveC(const std::string& rest) { return data + "/dosdevices/c:" + rest; }

    ScratchFolder scratch;
    // Built from `scratch`, so it must be declared after it. The parent `share` is missing too, so
    // first use has to make the whole chain.
    std::string data = scratch / "share/larkspur";  // not there yet
};

TEST_F(DrivePath, FirstUseMakesDriveCALinkToAFolderOfItsOwn) {
    EXPECT_EQ(map("c:\\Larkspur.cfg"), driveC("/Larkspur.cfg"));
    EXPECT_TRUE(fs::is_symlink(data + "/dosdevices/c:"));
    // The target is relative to `dosdevices`, so the link still holds when the data folder is
    // moved.
    EXPECT_EQ(fs::read_symlink(data + "/dosdevices/c:"), "../drive_c");
    EXPECT_TRUE(fs::is_directory(data + "/drive_c"));
    EXPECT_EQ(folderListing(data), "dosdevices drive_c");
    EXPECT_EQ(folderListing(data + "/dosdevices"), "c:");

    // Writing goes through the link and must land in `drive_c`. The text writer adds the line end
    // to "C".
    ASSERT_TRUE(writeTextFile(map("c:\\Larkspur.cfg"), "C"));
    EXPECT_EQ(fileBytes(data + "/drive_c/Larkspur.cfg"), "C\r\n");
}

TEST_F(DrivePath, DriveCPointedElsewhereIsLeftAlone) {
    fs::create_directories(data + "/dosdevices");
    fs::create_directory(scratch / "emulator");
    fs::create_directory_symlink(scratch / "emulator", data + "/dosdevices/c:");
    putFileBytes(scratch / "emulator/AUTOEXEC.BAT", "");
    // The name is matched inside the link's target, while the result still runs through `c:`.
    EXPECT_EQ(map("C:\\autoexec.bat"), driveC("/AUTOEXEC.BAT"));
    EXPECT_EQ(fs::read_symlink(data + "/dosdevices/c:"), scratch / "emulator");
    EXPECT_FALSE(fs::exists(data + "/drive_c"));
}

TEST_F(DrivePath, ComponentsMatchCaseInsensitivelyAndAnExactNameWins) {
    // Called for its effect: it creates drive C, which the lines below fill.
    map("c:\\");
    const std::string root = data + "/drive_c";
    fs::create_directories(root + "/WIN95/System");
    // Three names that differ only in case, so the test needs a case-sensitive file system.
    // Capitals sort first, which makes WIN.INI the match when no spelling is exact.
    putFileBytes(root + "/WIN95/WIN.INI", "");
    putFileBytes(root + "/WIN95/Win.ini", "");
    putFileBytes(root + "/WIN95/win.ini", "");
    putFileBytes(root + "/WIN95/System.ini", "");
    struct Case {
        const char* dosPath;
        std::string host;
    };
    // Runs of separators count as one, "c:win95" starts at the drive's root, and ".." at the root
    // stays there: "c:\\..\\win95" gives /WIN95.
    const Case cases[] = {
        {"c:\\win95\\win.ini", driveC("/WIN95/win.ini")},
        {"C:\\WIN95\\Win.ini", driveC("/WIN95/Win.ini")},
        {"c:\\Win95\\wIn.InI", driveC("/WIN95/WIN.INI")},  // first in sorted order
        {"c:\\win95\\SYSTEM.INI", driveC("/WIN95/System.ini")},
        {"c:\\win95\\system", driveC("/WIN95/System")},
        {"C:\\WIN95\\\\win.ini", driveC("/WIN95/win.ini")},
        {"c:\\\\win95\\\\\\system.ini", driveC("/WIN95/System.ini")},
        {"c:/win95/system.ini", driveC("/WIN95/System.ini")},
        {"c:win95\\system.ini", driveC("/WIN95/System.ini")},
        {"c:\\win95\\.\\system\\..\\system.ini", driveC("/WIN95/System.ini")},
        {"c:\\..\\win95", driveC("/WIN95")},
        {"c:\\win95\\", driveC("/WIN95")},
        {"c:\\", driveC("")},
        {"c:", driveC("")},
        // What is missing is kept as written, so a new file gets its name.
        {"c:\\win95\\New File.TXT", driveC("/WIN95/New File.TXT")},
        {"c:\\Nowhere\\Win95\\win.ini", driveC("/Nowhere/Win95/win.ini")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map(c.dosPath), c.host) << c.dosPath;
    }
    // Mapping a path with missing folders must not create them.
    EXPECT_FALSE(fs::exists(driveC("/Nowhere")));
}

TEST_F(DrivePath, OtherDrivesAreEntriesOfTheTable) {
    map("c:\\");
    fs::create_directory(scratch / "disk");
    putFileBytes(scratch / "disk/CONFIG.SYS", "FILES=40");
    // The entry has a capital letter, and both "d:" and "D:" have to find it.
    fs::create_directory_symlink(scratch / "disk", data + "/dosdevices/D:");
    EXPECT_EQ(map("d:\\config.sys"), data + "/dosdevices/D:/CONFIG.SYS");
    EXPECT_EQ(readTextFile(map("D:\\Config.Sys")).text, "FILES=40\r\n");
}

TEST_F(DrivePath, DriveWithNoEntryFailsLikeAMissingFile) {
    const std::string path = map("e:\\autoexec.bat");
    EXPECT_EQ(path, data + "/dosdevices/e:/autoexec.bat");
    const TextFileRead read = readTextFile(path);
    EXPECT_FALSE(read.opened);
    EXPECT_EQ(read.error, "No such file or directory");
    EXPECT_FALSE(writeTextFile(path, "x"));
    // Asking for E: set up drive C, but neither the mapping nor the failed write made an entry for
    // E:.
    EXPECT_EQ(folderListing(data + "/dosdevices"), "c:");
}

// The system ends a name at a NUL: "c:.." NUL "\\x" would be the folder above
// the drive. Such a path names no file at all, and says why.
TEST_F(DrivePath, PathHoldingANulIsRefused) {
    using namespace std::string_literals;
    // The `s` suffix keeps the characters after the NUL; a plain literal would end at it.
    const std::string cases[] = {
        "C:..\0\\x"s, "c:\\..\0"s, "c:\\win95\0\\..\\.."s,    "c:\\Larkspur.cfg\0.bak"s,
        "c:\0"s,      "\0"s,       "notes.txt\0\\..\\..\\x"s,
    };
    for (const std::string& dosPath : cases) {
        SCOPED_TRACE(testing::PrintToString(dosPath));
        const std::string host = map(dosPath);
        // Compares only up to the first NUL, which is all that a system call would see.
        EXPECT_STREQ(host.c_str(), "") << "the system would see a name";
        EXPECT_EQ(readTextFile(host).error, "its name holds a NUL character");
        EXPECT_EQ(writeTextFile(host, "x").error, "its name holds a NUL character");
        SettingsWriter settings;
        EXPECT_EQ(settings.open(host).error, "its name holds a NUL character");
    }
    // The refusal comes before drive C is set up.
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(DrivePath, OtherPathsAreHostPaths) {
    struct Case {
        std::string path;
        std::string host;
    };
    // "1:" is no drive, as a digit is not a drive letter. Relative paths stay relative.
    const Case cases[] = {
        {"/srv/docs\\notes.txt", "/srv/docs/notes.txt"},
        {"test.txt", "test.txt"},
        {"sub\\test.txt", "sub/test.txt"},
        {"1:\\x", "1:/x"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map(c.path), c.host) << c.path;
    }
    EXPECT_FALSE(fs::exists(data));
}

}  // namespace
