#include "files/imagedrive.h"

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
#include "files/settings.h"
#include "files/textfile.h"
#include "scratch.h"

using namespace files;

namespace {

namespace fs = std::filesystem;

const FileMap kFiles = {
    {"CONFIG.SYS", "DEVICE=C:\\HIMEM.SYS\r\n"},
    {"WINDOWS/WIN.INI", "[windows]\r\nload="},
    {"Long Folder Name/Mixed Case.txt", "one\rtwo\r\n"},
};

struct Kind {
    const char* name;
    friend void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }
    TestImage (*make)(const std::string&, const FileMap&);
    const char* letters;  // all linked to the image
    char letter;          // the drive under test
    std::size_t volume;   // which of the image's volumes it is
};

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
    void build(const Kind& kind) {
        kind_ = kind;
        image = kind.make(scratch / "disk.img", kFiles);
        for (const TestVolume& v : image.volumes) {
            EXPECT_EQ(runProgram({"mattrib", "-i", volumeSpec(image.path, v.offset), "+h", "+s",
                                  "::/CONFIG.SYS"}),
                      0);
            EXPECT_EQ(runProgram({"mattrib", "-i", volumeSpec(image.path, v.offset), "+r", "-a",
                                  "::/WINDOWS/WIN.INI"}),
                      0);
        }
        fs::create_directories(data + "/dosdevices");
        for (const char* l = kind.letters; *l; ++l) {
            fs::create_symlink(image.path, data + "/dosdevices/" + std::string{*l, ':'});
        }
    }

    std::string drive(const std::string& rest) const {
        return std::string{kind_.letter, ':'} + rest;
    }
    Location at(const std::string& rest) const { return locate(drive(rest), data); }
    const TestVolume& volume() const { return image.volumes[kind_.volume]; }
    std::string spec() const { return volumeSpec(image.path, volume().offset); }

    // The raw bytes of a file on the volume, read by mtools itself.
    std::string onVolume(const std::string& name) const {
        std::string bytes;
        EXPECT_EQ(runProgram({"mcopy", "-i", spec(), "::/" + name, "-"}, &bytes), 0) << bytes;
        return bytes;
    }
    std::string attributes(const std::string& name) const {
        std::string said;
        runProgram({"mattrib", "-i", spec(), "::/" + name}, &said);
        return said.substr(0, said.find("::"));
    }
    std::string listing(const std::string& folder) const {
        std::string said;
        runProgram({"mdir", "-a", "-f", "-i", spec(), "::/" + folder}, &said);
        return said;
    }
    std::string faults() const { return fsckFaults(image.path, volume().offset, volume().size); }
    // The image less the volume under test.
    std::string outside() const {
        const std::uint64_t size = fs::file_size(image.path);
        const std::uint64_t end = volume().offset + volume().size;
        return imageBytes(image.path, 0, volume().offset) + imageBytes(image.path, end, size - end);
    }

    ScratchFolder scratch;
    std::string data = scratch / "data";
    TestImage image;
    Kind kind_{};
};

class ImageDriveKinds : public testing::TestWithParam<Kind>, public ImageDriveFixture {
protected:
    void SetUp() override { build(GetParam()); }
};

TEST_P(ImageDriveKinds, ReadsFilesMatchingNamesWithoutRegardToCase) {
    struct Case {
        const char* path;
        std::string text;
    };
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
    fs::create_directory_symlink("../drive_z", folder + "/dosdevices/z:");
    const std::string longName(256, 'a');
    const char* const reads[] = {"\\missing.txt", "\\nowhere\\win.ini", "\\windows"};
    for (const char* path : reads) {
        SCOPED_TRACE(path);
        const Status folderSays = checkReadable(hostPath(std::string("z:") + path, folder));
        const Status check = checkReadable(at(path));
        EXPECT_FALSE(check);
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
    EXPECT_EQ(settings.open(at("\\nowhere\\Larkspur.cfg")).error, std::strerror(ENOENT));
    EXPECT_EQ(fileBytes(image.path), before);
}

TEST_P(ImageDriveKinds, SavingReplacesTheFileKeepingItsNameAndAttributes) {
    const std::string config = attributes("CONFIG.SYS");
    const std::string winIni = attributes("WINDOWS/WIN.INI");
    const std::string around = outside();
    ASSERT_NE(config.find('H'), std::string::npos);
    ASSERT_NE(winIni.find('R'), std::string::npos);

    ASSERT_TRUE(writeTextFile(at("\\config.sys"), "FILES=40"));
    const std::vector<std::string_view> pieces = {"[windows]", "\r\n", "run="};
    ASSERT_TRUE(writeTextFile(at("\\windows\\win.ini"), pieces));
    ASSERT_TRUE(writeTextFile(at("\\long folder name\\mixed case.txt"), ""));

    EXPECT_EQ(onVolume("CONFIG.SYS"), "FILES=40\r\n");
    EXPECT_EQ(onVolume("WINDOWS/WIN.INI"), "[windows]\r\nrun=\r\n");
    EXPECT_EQ(onVolume("Long Folder Name/Mixed Case.txt"), "\r\n");
    EXPECT_EQ(attributes("CONFIG.SYS"), config);
    EXPECT_EQ(attributes("WINDOWS/WIN.INI"), winIni);
    EXPECT_NE(listing("").find("CONFIG   SYS"), std::string::npos);
    EXPECT_NE(listing("WINDOWS").find("WIN      INI"), std::string::npos);
    EXPECT_NE(listing("Long Folder Name").find(" Mixed Case.txt"), std::string::npos);
    for (const char* folder : {"", "WINDOWS", "Long Folder Name"}) {
        EXPECT_EQ(listing(folder).find("~SV"), std::string::npos) << listing(folder);
    }
    EXPECT_EQ(faults(), "");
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
    ASSERT_TRUE(reader.open(at("\\LARKSPUR.CFG")));
    EXPECT_EQ(reader.readSettingLine(), "c");
    EXPECT_EQ(reader.readSettingLine(), " 6615 ");
    EXPECT_EQ(reader.readSettingLine(), std::nullopt);
    EXPECT_EQ(onVolume("WINDOWS/New Long Name.ini"), "[new]\r\n");
    EXPECT_EQ(attributes("Larkspur.cfg").find_first_of("RHS"), std::string::npos);
    EXPECT_EQ(faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageDriveKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
