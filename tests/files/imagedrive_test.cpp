/*
 * Exercises reading, saving and settings files on drives whose letters are symbolic links to a
 * disk image. The fixture builds an image, links the letters to it in a data folder, and turns a
 * DOS path into a Location for the calls under test. What those calls did is then judged from
 * outside them, by running mtools and a file system check on the image and by comparing raw bytes.
 * One group of tests runs on several kinds of image; the other damages, fills, locks or moves a
 * floppy image, or builds unusable ones. Tests that alter the environment, mounts or processes
 * undo that before they compare results.
 */
#include "files/imagedrive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "fatimage.h"
#include "files/drivepath.h"
#include "files/mtools.h"
#include "files/settings.h"
#include "files/textfile.h"
#include "scratch.h"

using namespace files;

namespace {

namespace fs = std::filesystem;

// Two of the texts have uneven line ends on purpose. A read must give "load=" a final line end and
// turn the lone \r after "one" into \r\n, while CONFIG.SYS comes back as it is.
const FileMap kFiles = {
    {"CONFIG.SYS", "DEVICE=C:\\HIMEM.SYS\r\n"},
    {"WINDOWS/WIN.INI", "[windows]\r\nload="},
    {"Long Folder Name/Mixed Case.txt", "one\rtwo\r\n"},
};

struct Kind {
    const char* name;
    // GoogleTest finds this by argument lookup and prints the name of a parameter instead of its
    // raw bytes.
    friend void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }
    TestImage (*make)(const std::string&, const FileMap&);
    const char* letters;  // all linked to the image
    char letter;          // the drive under test
    std::size_t volume;   // which of the image's volumes it is
};

// Letters follow the DOS order: the first primary, then the logical drives, then the other
// primaries. On the partitioned image c, d, e and f are thus volumes 0 to 3, and drive e is volume
// 2. ImageDriveFaults takes the floppy by its index, so an entry put in before it would change the
// image those tests run on.
const Kind kKinds[] = {
    {"PartitionedFirstPrimary", partitionedImage, "cdef", 'c', 0},
    {"PartitionedSecondLogical", partitionedImage, "cdef", 'e', 2},
    {"PartitionedLastPrimary", partitionedImage, "cdef", 'f', 3},
    {"Floppy", floppyImage, "a", 'a', 0},
    {"FixedVhd", fixedVhdImage, "c", 'c', 0},
    {"Fat32", fat32Image, "c", 'c', 0},
};

// A data folder whose drive letters are linked to one image.
class ImageDriveFixture {
public:
    // Must run before the other helpers, which read kind_ and image. On every volume CONFIG.SYS
    // becomes hidden and system, and WIN.INI becomes read-only without the archive flag, so that a
    // save which lost the attributes would show.
    void build(const Kind& kind) {
        kind_ = kind;
        image = kind.make(scratch / "disk.img", kFiles);
        for (const TestVolume& v : image.volumes) {
            EXPECT_EQ(runProgram({"mattrib", "-i", volumeArgument(image.path, v.offset), "+h", "+s",
                                  "::/CONFIG.SYS"}),
                      0);
            EXPECT_EQ(runProgram({"mattrib", "-i", volumeArgument(image.path, v.offset), "+r", "-a",
                                  "::/WINDOWS/WIN.INI"}),
                      0);
        }
        fs::create_directories(data + "/dosdevices");
        // Each letter links to the whole image, so the link itself does not say which volume is
        // meant; that has to come from the letter's place among the volumes.
        for (const char* l = kind.letters; *l; ++l) {
            fs::create_symlink(image.path, data + "/dosdevices/" + std::string{*l, ':'});
        }
    }

    std::string drive(const std::string& rest) const {
        return std::string{kind_.letter, ':'} + rest;
    }
    // Locates afresh on each call, so a test may relink the letter between two calls.
    Location at(const std::string& rest) const { return locate(drive(rest), data); }
    const TestVolume& volume() const { return image.volumes[kind_.volume]; }
    std::string volumeArg() const { return volumeArgument(image.path, volume().offset); }

    // The raw bytes of a file on the volume, read by mtools itself.
    std::string onVolume(const std::string& name) const {
        std::string bytes;
        // The target "-" makes mcopy write the file to standard output, which is collected in
        // bytes.
        EXPECT_EQ(runProgram({"mcopy", "-i", volumeArg(), "::/" + name, "-"}, &bytes), 0) << bytes;
        return bytes;
    }
    std::string attributes(const std::string& name) const {
        std::string said;
        runProgram({"mattrib", "-i", volumeArg(), "::/" + name}, &said);
        // mattrib prints the flags before the path, which begins with "::". Cutting there keeps
        // letters of the name, such as the S in CONFIG.SYS, from passing for attributes.
        return said.substr(0, said.find("::"));
    }
    std::string listing(const std::string& folder) const {
        std::string said;
        // Without -a the hidden CONFIG.SYS would be missing from the listing; -f spares mtools the
        // count of free space.
        runProgram({"mdir", "-a", "-f", "-i", volumeArg(), "::/" + folder}, &said);
        return said;
    }
    std::string faults() const { return fsckFaults(image.path, volume().offset, volume().size); }
    // The image less the volume under test.
    std::string outside() const {
        // Joins what lies before the volume and what lies after it. Where a volume fills its
        // image, both parts are empty and comparing them shows nothing.
        const std::uint64_t size = fs::file_size(image.path);
        const std::uint64_t end = volume().offset + volume().size;
        return imageBytes(image.path, 0, volume().offset) + imageBytes(image.path, end, size - end);
    }

    ScratchFolder scratch;
    // Built from scratch, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    std::string data = scratch / "data";
    TestImage image;
    Kind kind_{};
};

// GoogleTest makes a new fixture object for each test and kind, so every test starts with a
// freshly built image and is free to change it.
class ImageDriveKinds : public testing::TestWithParam<Kind>, public ImageDriveFixture {
protected:
    void SetUp() override { build(GetParam()); }
};

TEST_P(ImageDriveKinds, ReadsFilesMatchingNamesWithoutRegardToCase) {
    struct Case {
        const char* path;
        std::string text;
    };
    // The last case is the only one whose text depends on the volume: drive e, volume 2, must read
    // "3". It shows that the letter led to the right volume, and that ".." is resolved on the way.
    const Case cases[] = {
        {"\\CONFIG.SYS", "DEVICE=C:\\HIMEM.SYS\r\n"},
        {"\\config.sys", "DEVICE=C:\\HIMEM.SYS\r\n"},
        {"\\Windows\\win.ini", "[windows]\r\nload=\r\n"},
        {"\\long folder name\\MIXED CASE.TXT", "one\r\ntwo\r\n"},
        {"\\windows\\..\\volume.txt", std::to_string(GetParam().volume + 1) + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(checkReadable(at(c.path)));
        const TextFileRead read = readTextFile(at(c.path));
        EXPECT_TRUE(read.complete) << read.error;
        EXPECT_EQ(read.text, c.text);
    }
}

TEST_P(ImageDriveKinds, RefusesWhatAFolderDriveRefusesWithTheSameReason) {
    // The same names on a folder drive, for the reasons it gives.
    const std::string folder = scratch / "folder";
    fs::create_directories(folder + "/dosdevices");
    fs::create_directories(folder + "/drive_z/WINDOWS");
    // A relative link target counts from the folder that holds the link, so this leads from
    // dosdevices to drive_z beside it.
    fs::create_directory_symlink("../drive_z", folder + "/dosdevices/z:");
    // One character more than the 255 that a long FAT name can have.
    const std::string longName(256, 'a');
    const char* const reads[] = {"\\missing.txt", "\\nowhere\\win.ini", "\\windows"};
    for (const char* path : reads) {
        SCOPED_TRACE(path);
        // The expected reason is taken from a folder drive at run time, so the two kinds of drive
        // cannot drift apart in what they say.
        const Status folderSays = checkReadable(hostPath(std::string("z:") + path, folder));
        const Status check = checkReadable(at(path));
        EXPECT_FALSE(check);
        // The path is at fault here, not the image, and aboutImage has to keep the two apart.
        EXPECT_FALSE(check.aboutImage);
        EXPECT_EQ(check.error, folderSays.error);
        const TextFileRead read = readTextFile(at(path));
        EXPECT_FALSE(read.complete);
        EXPECT_EQ(read.error, folderSays.error);
    }
    const std::string before = fileBytes(image.path);
    struct Write {
        std::string path;
        std::string error;
    };
    // The characters ? and * are wildcards to mtools, so names with them have to be refused rather
    // than matched against files on the volume.
    const Write writes[] = {
        {"\\nowhere\\new.txt", std::strerror(ENOENT)},
        {"\\" + longName, std::strerror(ENAMETOOLONG)},
        {"\\windows", "is a folder"},
        {"\\a?b.txt", "its name holds a character that FAT does not allow"},
        {"\\a*.sys", "its name holds a character that FAT does not allow"},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.path);
        const Status written = writeTextFile(at(w.path), "x");
        EXPECT_FALSE(written);
        EXPECT_FALSE(written.aboutImage);
        EXPECT_EQ(written.error, w.error);
    }
    SettingsWriter settings;
    // A missing folder is reported when the settings file is opened, not first when it is closed.
    EXPECT_EQ(settings.open(at("\\nowhere\\Larkspur.cfg")).error, std::strerror(ENOENT));
    EXPECT_EQ(fileBytes(image.path), before);
}

TEST_P(ImageDriveKinds, SavingReplacesTheFileKeepingItsNameAndAttributes) {
    const std::string config = attributes("CONFIG.SYS");
    const std::string winIni = attributes("WINDOWS/WIN.INI");
    const std::string around = outside();
    // These two make sure the attributes were there to begin with; otherwise finding them
    // unchanged below would prove nothing.
    ASSERT_NE(config.find('H'), std::string::npos);
    ASSERT_NE(winIni.find('R'), std::string::npos);

    ASSERT_TRUE(writeTextFile(at("\\config.sys"), "FILES=40"));
    // The pieces are stored one after the other with nothing put between them, and the line end
    // missing after "run=" is added.
    const std::vector<std::string_view> pieces = {"[windows]", "\r\n", "run="};
    ASSERT_TRUE(writeTextFile(at("\\windows\\win.ini"), pieces));
    ASSERT_TRUE(writeTextFile(at("\\long folder name\\mixed case.txt"), ""));

    EXPECT_EQ(onVolume("CONFIG.SYS"), "FILES=40\r\n");
    EXPECT_EQ(onVolume("WINDOWS/WIN.INI"), "[windows]\r\nrun=\r\n");
    // Even an empty text is stored as one line end.
    EXPECT_EQ(onVolume("Long Folder Name/Mixed Case.txt"), "\r\n");
    EXPECT_EQ(attributes("CONFIG.SYS"), config);
    EXPECT_EQ(attributes("WINDOWS/WIN.INI"), winIni);
    // The file was saved as config.sys but must keep its stored name. mdir pads the name to eight
    // characters before the extension: CONFIG, two blanks to fill up, one to separate.
    EXPECT_NE(listing("").find("CONFIG   SYS"), std::string::npos);
    EXPECT_NE(listing("WINDOWS").find("WIN      INI"), std::string::npos);
    EXPECT_NE(listing("Long Folder Name").find(" Mixed Case.txt"), std::string::npos);
    for (const char* folder : {"", "WINDOWS", "Long Folder Name"}) {
        // A save first writes under a temporary name with ~SV in it, and none of these may be left
        // behind.
        EXPECT_EQ(listing(folder).find("~SV"), std::string::npos) << listing(folder);
    }
    EXPECT_EQ(faults(), "");
    // The partition tables and the neighbouring volumes must come through the saves byte for byte.
    EXPECT_EQ(outside(), around);
}

TEST_P(ImageDriveKinds, NewFilesAndSettingsFilesAreWrittenAndReadBack) {
    SettingsWriter writer;
    ASSERT_TRUE(writer.open(at("\\Larkspur.cfg")));
    writer.writeSettingLine(SettingValue::string("c"));
    writer.writeSettingLine(SettingValue::single(6615));
    ASSERT_TRUE(writer.close());
    ASSERT_TRUE(writeTextFile(at("\\windows\\New Long Name.ini"), "[new]"));

    SettingsReader reader;
    // Opened in capitals although it was created as Larkspur.cfg, so the reader has to match names
    // without regard to case as well.
    ASSERT_TRUE(reader.open(at("\\LARKSPUR.CFG")));
    EXPECT_EQ(reader.readSettingLine(), "c");
    // A number is written with a blank on either side, 6615 as " 6615 ", while the string before
    // it is written bare. Past the last line the reader gives nullopt.
    EXPECT_EQ(reader.readSettingLine(), " 6615 ");
    EXPECT_EQ(reader.readSettingLine(), std::nullopt);
    EXPECT_EQ(onVolume("WINDOWS/New Long Name.ini"), "[new]\r\n");
    // A new file must not start out read-only, hidden or system. The archive flag is left out of
    // the check.
    EXPECT_EQ(attributes("Larkspur.cfg").find_first_of("RHS"), std::string::npos);
    EXPECT_EQ(faults(), "");
}

// The kind's name becomes part of the test name, where GoogleTest takes no blanks or punctuation
// and no duplicates.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageDriveKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace

namespace {

class ImageDriveFaults : public testing::Test, public ImageDriveFixture {
protected:
    void SetUp() override { build(kKinds[3]); }  // the floppy, drive a:
};

TEST_F(ImageDriveFaults, ImagesThatCannotServeGiveOneMessageForEveryUseAndAreNotWritten) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;  // the image, at this path
        std::string letters;
        char letter;
        const char* found;
    };
    const Case cases[] = {
        {"cut short",
         [](const std::string& path) {
             partitionedImage(path, kFiles);
             // Sector 40000 comes before the table at sector 40960 that describes drive e:, so
             // following the chain leads past the end of the file.
             fs::resize_file(path, 40000 * 512);
             return path;
         },
         "cde", 'e', "points outside the file"},
        {"looping chain",
         [](const std::string& path) {
             partitionedImage(path, kFiles);
             // Rewrites the second table of the chain so that its link goes back to the first one.
             // Drive c: comes before the chain, yet it is refused too, since the layout as a whole
             // cannot be trusted.
             writePartitionTable(path, 40960, {{0x06, 2048, 16384}, {0x05, 0, 6144}});
             return path;
         },
         "c", 'c', "loops"},
        {"damaged FAT",
         [](const std::string& path) {
             floppyImage(path, kFiles);
             putFileBytes(path + ".junk", std::string(512, '\x5A'));
             // The first FAT follows the boot sector directly, at byte 512. The boot sector stays
             // intact, so the image still looks like a floppy until its FAT is read.
             placeAt(path, 512, path + ".junk");
             return path;
         },
         "c", 'c', "FAT is damaged"},
        {"qcow2",
         [](const std::string& path) {
             putFileBytes(path, std::string("QFI\xfb") + std::string(65532, '\0'));
             return path;
         },
         "c", 'c', "qcow2 image. Convert it to a raw image (qemu-img convert -O raw"},
        {"NTFS",
         [](const std::string& path) {
             putFileBytes(path, std::string(4 << 20, '\0'));
             // The partition ends at sector 2048 + 4096 = 6144, which is 3 MiB into a file of 4
             // MiB, so it is refused for its type and not for its bounds.
             writePartitionTable(path, 0, {{0x07, 2048, 4096}});
             return path;
         },
         "c", 'c', "only an NTFS or exFAT partition"},
        {"too few volumes", [](const std::string& path) { return floppyImage(path, kFiles).path; },
         "cd", 'd', "holds 1 FAT partition, too few for drive d:"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a data folder of its own, so the links of one cannot clash with those of
        // the next.
        const std::string folder = scratch / ("case" + std::to_string(++n));
        fs::create_directories(folder + "/dosdevices");
        const std::string path = c.make(folder + "/disk.img");
        for (char l : c.letters) {
            fs::create_symlink(path, folder + "/dosdevices/" + std::string{l, ':'});
        }
        const std::string before = fileBytes(path);
        const std::string drivePath = std::string{c.letter} + ":\\config.sys";
        const Location file = locate(drivePath, folder);
        // The message names the image itself and not the link, hence the resolved path.
        const std::string start =
            drivePath + " is on the disk image " + fs::canonical(path).string();

        const Status check = checkReadable(file);
        const TextFileRead read = readTextFile(file);
        const Status written = writeTextFile(file, "x");
        SettingsWriter settings;
        const Status opened = settings.open(file);
        // The read result is put into a Status so that all four answers go through the same
        // checks.
        for (const Status& s :
             {check, written, opened, Status{read.complete, read.error, read.aboutImage}}) {
            EXPECT_FALSE(s);
            EXPECT_TRUE(s.aboutImage);
            // Searching backwards from position 0 can only match at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(s.error.rfind(start, 0), 0u) << s.error;
            EXPECT_NE(s.error.find(c.found), std::string::npos) << s.error;
        }
        EXPECT_EQ(fileBytes(path), before);
    }
}

TEST_F(ImageDriveFaults, AFullImageKeepsTheOldFileAndSaysTheDiskIsFull) {
    std::string said;
    runProgram({"mdir", "-i", volumeArg(), "::/"}, &said);
    const std::size_t freeAt = said.rfind(" bytes free");
    std::string digits;
    // mdir groups the digits of the free space with blanks, so only the digits of that line are
    // collected: "1 234 567" becomes 1234567.
    for (std::size_t i = said.rfind('\n', freeAt) + 1; i < freeAt; ++i) {
        if (said[i] >= '0' && said[i] <= '9') {
            digits += said[i];
        }
    }
    ASSERT_FALSE(digits.empty()) << said;
    // Leaves about 4 KiB free, far too little for the 64 KiB saved below, even if the space of the
    // small old file were added.
    putFileBytes(scratch / "filler", std::string(std::stoul(digits) - 4096, 'f'));
    ASSERT_EQ(runProgram({"mcopy", "-i", volumeArg(), scratch / "filler", "::/FILLER.BIN"}, &said),
              0)
        << said;

    const Status written = writeTextFile(at("\\config.sys"), std::string(64 * 1024, 'x'));
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.aboutImage);
    EXPECT_EQ(written.error, "the disk image is full");
    // The old contents survive because the new ones are written in full under another name before
    // they take its place.
    EXPECT_EQ(onVolume("CONFIG.SYS"), "DEVICE=C:\\HIMEM.SYS\r\n");
    EXPECT_EQ(listing("").find("~SV"), std::string::npos);
    EXPECT_EQ(faults(), "");
}

// A child that holds the image open until it is killed, under a name of its own.
pid_t holdOpen(const std::string& path, int flags, const char* name) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    // The child reports through the pipe once it has tried to open the image. The parent waits in
    // read until then, so when this returns a process id the image is already open.
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, name);
        // The name set just before is the one Linux shows for the process. Without it the child
        // would go by the name of the test program.
        const int fd = ::open(path.c_str(), flags);
        const char byte = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) == 1) {
            ::pause();
        }
        ::_exit(0);
    }
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) {
        byte = 0;
    }
    ::close(ready[0]);
    ::close(ready[1]);
    return byte == 'y' ? child : -1;
}

// Waiting as well as killing matters: when waitpid returns, the child is gone and its hold on the
// image with it.
void stop(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(ImageDriveFaults, AnImageAnotherProgramWritesIsReadButNotWritten) {
    const pid_t emulator = holdOpen(image.path, O_RDWR, "86Box");
    ASSERT_GT(emulator, 0);
    const std::string before = fileBytes(image.path);
    // Both calls are made while the child has the image open for writing; it is stopped before the
    // results are compared.
    const Status written = writeTextFile(at("\\config.sys"), "x");
    const TextFileRead read = readTextFile(at("\\config.sys"));
    stop(emulator);
    EXPECT_FALSE(written);
    EXPECT_TRUE(written.aboutImage);
    EXPECT_EQ(written.error, "a:\\config.sys is on the disk image " +
                                 fs::canonical(image.path).string() + ", which 86Box (process " +
                                 std::to_string(emulator) +
                                 ") has open. Close it there and save again.");
    EXPECT_EQ(fileBytes(image.path), before);
    EXPECT_EQ(read.text, "DEVICE=C:\\HIMEM.SYS\r\n");

    // A program that opened the image only for reading cannot write to it behind the save, so it
    // does not stand in the way.
    const pid_t viewer = holdOpen(image.path, O_RDONLY, "viewer");
    ASSERT_GT(viewer, 0);
    EXPECT_TRUE(writeTextFile(at("\\config.sys"), "y"));
    stop(viewer);
    EXPECT_EQ(onVolume("CONFIG.SYS"), "y\r\n");
}

TEST_F(ImageDriveFaults, WithoutMtoolsImageDrivesSaySoAndFolderDrivesWork) {
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directory(scratch / "empty");
    ::setenv("PATH", (scratch / "empty").c_str(), 1);
    const Status check = checkReadable(at("\\config.sys"));
    const TextFileRead read = readTextFile(at("\\config.sys"));
    const Status written = writeTextFile(at("\\config.sys"), "x");
    // The fixture linked only a:, so c: has no entry in dosdevices yet.
    const Location folderFile = locate("c:\\autoexec.bat", data);  // made as a folder drive
    const Status folderWritten = writeTextFile(folderFile, "PATH C:\\DOS");
    const TextFileRead folderRead = readTextFile(folderFile);
    ::setenv("PATH", path.c_str(), 1);

    for (const Status& s : {check, written, Status{read.complete, read.error, read.aboutImage}}) {
        EXPECT_FALSE(s);
        EXPECT_TRUE(s.aboutImage);
        // PATH is already restored here, as it has to be: onVolume below needs to find mcopy
        // itself.
        EXPECT_NE(s.error.find("need the package mtools"), std::string::npos) << s.error;
    }
    EXPECT_FALSE(folderFile.onImage());
    EXPECT_TRUE(folderWritten) << folderWritten.error;
    EXPECT_EQ(folderRead.text, "PATH C:\\DOS\r\n");
    EXPECT_EQ(onVolume("CONFIG.SYS"), "DEVICE=C:\\HIMEM.SYS\r\n");
}

TEST_F(ImageDriveFaults, TheUsersOwnMtoolsConfigurationIsNotRead) {
    // mtools refuses to run at all with either of these.
    fs::create_directory(scratch / "home");
    // mtools looks for a user's settings in .mtoolsrc in the home folder and in the file that
    // MTOOLSRC names, so both places get a broken one.
    putFileBytes(scratch / "home/.mtoolsrc", "not a setting = =\n");
    putFileBytes(scratch / "mtoolsrc", "not a setting = =\n");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string config = std::getenv("MTOOLSRC") ? std::getenv("MTOOLSRC") : "";
    ::setenv("HOME", (scratch / "home").c_str(), 1);
    ::setenv("MTOOLSRC", (scratch / "mtoolsrc").c_str(), 1);
    const TextFileRead read = readTextFile(at("\\config.sys"));
    const Status written = writeTextFile(at("\\config.sys"), "FILES=40");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("MTOOLSRC", config.c_str(), 1);
    EXPECT_EQ(read.text, "DEVICE=C:\\HIMEM.SYS\r\n");
    EXPECT_TRUE(written) << written.error;
    EXPECT_EQ(onVolume("CONFIG.SYS"), "FILES=40\r\n");
}

TEST_F(ImageDriveFaults, AReadOnlyImageIsReadAndRefusedWithTheReason) {
    fs::permissions(image.path,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Permission bits do not hold back root, so the calls have to run without privileges for the
    // refusal to appear even when the tests run as root. The findings come back as one string,
    // error and text joined by "|".
    const std::string answer = runUnprivileged([&] {
        const Status written = writeTextFile(at("\\config.sys"), "x");
        const TextFileRead read = readTextFile(at("\\config.sys"));
        return written.error + "|" + read.text;
    });
    EXPECT_EQ(answer, std::string(std::strerror(EACCES)) + "|DEVICE=C:\\HIMEM.SYS\r\n");
    EXPECT_EQ(onVolume("CONFIG.SYS"), "DEVICE=C:\\HIMEM.SYS\r\n");
}

TEST_F(ImageDriveFaults, AWritableImageInAReadOnlyFolderIsSavedInPlace) {
    // Nothing new is made beside the image, so its folder's permissions do not matter.
    const std::string folder = scratch / "readonly";
    fs::create_directory(folder);
    const std::string moved = folder + "/floppy.img";
    fs::rename(image.path, moved);
    fs::remove(data + "/dosdevices/a:");
    fs::create_symlink(moved, data + "/dosdevices/a:");
    // The helpers that look at the volume go by image.path, so it has to follow the move.
    image.path = moved;
    // All bits but the execute ones gives mode 0666: the unprivileged user may write to the image,
    // though not to its folder, which becomes 0555.
    fs::permissions(moved, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                               ~fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const std::string answer = runUnprivileged([&] {
        const Status written = writeTextFile(at("\\config.sys"), "FILES=40");
        return written ? std::string("saved") : written.error;
    });
    // Removing the image needs write permission on its folder, so without this the scratch folder
    // could not be cleared away.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(answer, "saved");
    EXPECT_EQ(onVolume("CONFIG.SYS"), "FILES=40\r\n");
    EXPECT_EQ(faults(), "");
}

TEST_F(ImageDriveFaults, AnImageOnAReadOnlyMountIsRefusedWithTheReason) {
    const std::string mountPoint = scratch / "mount";
    fs::create_directory(mountPoint);
    std::string said;
    // Mounting takes privileges that many test environments lack, in which case the test is
    // skipped rather than failed.
    if (runProgram({"mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mountPoint}, &said) != 0) {
        GTEST_SKIP() << "cannot mount a file system here: " << said;
    }
    const std::string moved = mountPoint + "/floppy.img";
    // Copied rather than renamed, since a rename cannot cross from one file system to another. It
    // also has to happen before the mount turns read-only.
    fs::copy_file(image.path, moved);
    fs::remove(data + "/dosdevices/a:");
    fs::create_symlink(moved, data + "/dosdevices/a:");
    const int remounted = runProgram({"mount", "-o", "remount,ro", mountPoint}, &said);
    // If the remount failed, no save is tried; the assertion after the unmount reports it.
    const Status written = remounted == 0 ? writeTextFile(at("\\config.sys"), "x") : Status();
    const TextFileRead read = readTextFile(at("\\config.sys"));
    // Unmounted before the first assertion, because one that returned early would leave the mount
    // behind.
    runProgram({"umount", mountPoint});
    ASSERT_EQ(remounted, 0) << said;
    EXPECT_EQ(written.error, std::strerror(EROFS));
    EXPECT_FALSE(written.aboutImage);
    EXPECT_EQ(read.text, "DEVICE=C:\\HIMEM.SYS\r\n");
}

TEST_F(ImageDriveFaults, KilledBetweenTheStepsOfASaveTheImageStaysSound) {
    struct Case {
        int step;
        const char* contents;
    };
    // The move into place lies between steps 1 and 2. Killed at step 1, the save of "FILES=1"
    // leaves the old text; killed at step 2 or 3, the new text is there. Each round saves a
    // different text, so round 3 cannot pass on what round 2 left.
    const Case cases[] = {
        {1, "DEVICE=C:\\HIMEM.SYS\r\n"},
        {2, "FILES=2\r\n"},
        {3, "FILES=3\r\n"},
    };
    // Made here, the folder mtools' files go to is removed when this process ends.
    ASSERT_FALSE(privateFolder().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const pid_t child = ::fork();
        if (child == 0) {
            // Set in the child alone, so the parent's later saves run without it. SIGKILL cannot
            // be caught, which means no clean-up code gets to run.
            setImageSaveStepHook([&](int step) {
                if (step == c.step) {
                    ::raise(SIGKILL);
                }
            });
            (void)writeTextFile(at("\\config.sys"), "FILES=" + std::to_string(c.step));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that never reached the step would exit normally with 0 and fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(faults(), "");
        EXPECT_EQ(readTextFile(at("\\config.sys")).text, c.contents);
        if (c.step == 1) {
            // Cut short before the move, the new contents stay under their temporary name.
            EXPECT_NE(listing("").find("~SV"), std::string::npos);
        }
    }
    // What saves cut short left goes with the next save.
    putFileBytes(scratch / "left", "x");
    runProgram({"mcopy", "-i", volumeArg(), scratch / "left", "::/~SVABCDE.TMP"});
    ASSERT_NE(listing("").find("~SVABCDE"), std::string::npos);
    ASSERT_TRUE(writeTextFile(at("\\config.sys"), "FILES=4"));
    EXPECT_EQ(listing("").find("~SV"), std::string::npos) << listing("");
    EXPECT_EQ(faults(), "");
}

TEST_F(ImageDriveFaults, AFullRootFolderKeepsTheOldFileAndSaysSo) {
    // A floppy's root folder holds 224 entries, config.sys and its neighbours among them.
    putFileBytes(scratch / "one", "x");
    // The files already on the floppy take some of the 224 entries, so the last copies must fail.
    // Their results are ignored, as the aim is only to have no entry left.
    for (int i = 0; i < 224; ++i) {
        runProgram(
            {"mcopy", "-i", volumeArg(), scratch / "one", "::/F" + std::to_string(i) + ".TXT"});
    }
    const Status written = writeTextFile(at("\\config.sys"), "FILES=40");
    // Replacing an existing file fails as well, since the new contents first need an entry for
    // their temporary name.
    EXPECT_EQ(written.error, "the folder is full: FAT allows it no more entries");
    EXPECT_FALSE(written.aboutImage);
    EXPECT_EQ(onVolume("CONFIG.SYS"), "DEVICE=C:\\HIMEM.SYS\r\n");
    EXPECT_EQ(faults(), "");
}

}  // namespace

namespace {

TEST_F(ImageDriveFaults, ALinkToABlockDeviceIsADriveOnIt) {
    std::string device;
    if (runProgram({"losetup", "-f", "--show", image.path}, &device) != 0) {
        GTEST_SKIP() << "no loop device can be set up here: " << device;
    }
    // losetup prints the device name followed by a line end, which must not become part of the
    // link target.
    device.erase(device.find_last_not_of("\n") + 1);
    fs::remove(data + "/dosdevices/a:");
    fs::create_symlink(device, data + "/dosdevices/a:");

    const TextFileRead read = readTextFile(at("\\config.sys"));
    const Status written = writeTextFile(at("\\config.sys"), "FILES=40");
    const pid_t emulator = holdOpen(device, O_RDWR, "86Box");
    const Status busy = writeTextFile(at("\\config.sys"), "FILES=50");
    // The child has to let go of the device before losetup can detach it, and both come before the
    // checks. onVolume then reads the image file, where writes to the device end up.
    if (emulator > 0) {
        stop(emulator);
    }
    runProgram({"losetup", "-d", device});

    EXPECT_EQ(read.text, "DEVICE=C:\\HIMEM.SYS\r\n");
    EXPECT_TRUE(written) << written.error;
    EXPECT_TRUE(busy.aboutImage);
    EXPECT_NE(busy.error.find("86Box (process"), std::string::npos) << busy.error;
    EXPECT_EQ(onVolume("CONFIG.SYS"), "FILES=40\r\n");
    EXPECT_EQ(faults(), "");
}

}  // namespace
