/*
 * Runs the editor with c: and d: standing for two FAT partitions inside one disk image, and checks
 * saving, first-run configuration and error messages there. The set-up builds the image and links
 * both drive letters to it. Results are read back with outside tools instead of the editor's own
 * code, so a wrong write can't be hidden by an equally wrong read. Answers to message boxes are
 * queued before the action that raises them.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "fatimage.h"
#include "larkspur_fixture.h"

using namespace larkspur;
using namespace files;

namespace {

namespace fs = std::filesystem;

// Drives c: and d: are the first two FAT partitions of one disk image; the
// Windows 95 folder is on d:.
class ImageDriveTest : public LarkspurTest {
protected:
    void SetUp() override {
        LarkspurTest::SetUp();
        image =
            partitionedImage(path("disk.img"), {{"CONFIG.SYS", "FILES=30\r\n"},
                                                {"LARKSPUR.CFG", "c\r\nd:\\windows\r\n\r\n\r\n"},
                                                {"WINDOWS/WIN.INI", "[windows]\r\n"}});
        fs::create_directories(path("dosdevices"));
        // Both letters lead to the same file, so nothing but the letter tells the partitions
        // apart: c: is volume 0 and d: is volume 1 in the checks below.
        fs::create_symlink(image.path, path("dosdevices/c:"));
        fs::create_symlink(image.path, path("dosdevices/d:"));
    }

    // Copies to standard output, which ends up in the returned string. The exit status is not
    // looked at here, so the caller's comparison has to notice a failed copy.
    std::string onVolume(int volume, const std::string& name) const {
        std::string bytes;
        runProgram({"mcopy", "-i", volumeArgument(image.path, image.volumes[volume].offset),
                    "::/" + name, "-"},
                   &bytes);
        return bytes;
    }
    std::string faults(int volume) const {
        return fsckFaults(image.path, image.volumes[volume].offset, image.volumes[volume].size);
    }

    TestImage image;
};

TEST_F(ImageDriveTest, SystemFilesAreOpenedAndSavedThroughTheMenus) {
    start();
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->folders().win95Folder, "d:\\windows");

    click(form->mnuitemconsys);
    EXPECT_EQ(form->txtFile->Text(), "FILES=30\r\n");
    form->txtFile->setText("FILES=40\r\n");
    click(form->mnuItemSave);
    // Save adds a line end to text that already has one, so FILES=40 CR LF is stored with a second
    // CR LF.
    EXPECT_EQ(onVolume(0, "CONFIG.SYS"), "FILES=40\r\n\r\n");
    EXPECT_FALSE(form->documentChanged());

    click(form->mnuitemwin95ini);
    EXPECT_EQ(form->txtFile->Text(), "[windows]\r\n");
    form->txtFile->setText("[windows]\r\nload=\r\n");
    click(form->mnuItemSave);
    EXPECT_EQ(onVolume(1, "WINDOWS/WIN.INI"), "[windows]\r\nload=\r\n\r\n");

    click(form->mnuItemExit);
    EXPECT_EQ(programEnds, 1);
    EXPECT_NE(onVolume(0, "LSSIZE.CFG").find(" \r\n"), std::string::npos);
    EXPECT_EQ(onVolume(0, "LSSTATE.CFG"), " 0 \r\n");
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(faults(0), "");
    EXPECT_EQ(faults(1), "");
}

TEST_F(ImageDriveTest, TheFirstRunWritesTheConfigurationOntoTheImage) {
    // Without this file on c: the start has to ask for the folders. A failed deletion stops the
    // test, since the old configuration would then be used.
    ASSERT_EQ(runProgram({"mdel", "-i", volumeArgument(image.path, image.volumes[0].offset),
                          "::/LARKSPUR.CFG"}),
              0);
    start();
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Text1->setText("c");
    dialog->Text2->setText("d:\\windows");
    dialog->Command1->click();

    // Two fields were filled in, yet the file has four lines: the two optional folders become
    // empty lines.
    EXPECT_EQ(onVolume(0, "LARKSPUR.CFG"), "c\r\nd:\\windows\r\n\r\n\r\n");
    EXPECT_TRUE(form->isVisible());
    click(form->mnuitemwin95ini);
    EXPECT_EQ(form->txtFile->Text(), "[windows]\r\n");
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(faults(0), "");
}

TEST_F(ImageDriveTest, AnImageInUseIsNamedUnderTheProgramsTitleAndTheEditsStay) {
    start();
    click(form->mnuitemconsys);
    form->txtFile->setText("FILES=50\r\n");

    // The child reports over the pipe once it has tried to open the image, and the parent waits
    // for that byte, so the save below can't run too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t emulator = ::fork();
    // The child renames itself because the message quotes the process name, then keeps the image
    // open in pause() until it is killed. _exit skips the exit handlers inherited from the test
    // program.
    if (emulator == 0) {
        ::prctl(PR_SET_NAME, "86Box");
        const int fd = ::open(image.path.c_str(), O_RDWR);
        const char byte = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) == 1) {
            ::pause();
        }
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    desktop.msgBoxAnswers.push_back(msgbox::Ok);
    click(form->mnuItemSave);
    ::kill(emulator, SIGKILL);
    ::waitpid(emulator, nullptr, 0);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur !");
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "c:\\config.sys is on the disk image " +
                                              fs::canonical(image.path).string() +
                                              ", which 86Box (process " + std::to_string(emulator) +
                                              ") has open. Close it there and save again.");
    EXPECT_EQ(form->txtFile->Text(), "FILES=50\r\n");
    EXPECT_TRUE(form->documentChanged());
    EXPECT_EQ(onVolume(0, "CONFIG.SYS"), "FILES=30\r\n");
}

TEST_F(ImageDriveTest, AFileMissingOnTheImageGetsTheUsualMessage) {
    start();
    desktop.msgBoxAnswers.push_back(msgbox::Ok);
    click(form->mnuitemautobat);  // not on the image
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "Please open the config windows to reconfig Larkspur");
    EXPECT_EQ(desktop.msgBoxes[0].title, "Open Error !");
}

TEST_F(ImageDriveTest, AnImageLarkspurCannotReadIsNamedBeforeTheConfiguration) {
    fs::remove(path("dosdevices/c:"));
    writeHostFile(path("disk.qcow2"), std::string("QFI\xfb") + std::string(4092, '\0'));
    fs::create_symlink(path("disk.qcow2"), path("dosdevices/c:"));
    desktop.msgBoxAnswers.push_back(msgbox::Ok);
    start();
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur !");
    // Searching backwards from position 0 can match just at the start, so this checks how the
    // prompt begins and leaves its end open.
    EXPECT_EQ(
        desktop.msgBoxes[0].prompt.rfind(std::string("c:\\Larkspur.cfg is on the disk image ") +
                                             path("disk.qcow2") + ", which is a qcow2 image.",
                                         0),
        0u)
        << desktop.msgBoxes[0].prompt;
    EXPECT_NE(configurationDialog(), nullptr);
}

}  // namespace
