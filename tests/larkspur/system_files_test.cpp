/*
 * Opens DOS and Windows system files from the menu and follows them through change, save and
 * failure. A click first deals with unsaved text, then probes whether the file can be opened, then
 * reads it; a failed probe and a failed read differ in message, title and mouse pointer. The tests
 * look at the document's path fields as well as the text, because a later save depends on them.
 * Loading completes a last line that has no line end, and saving adds one more, so disk and screen
 * can differ by a CR LF.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "files/textfile.h"
#include "larkspur_fixture.h"

using namespace larkspur;
using namespace files;

namespace {

using SystemFilesTest = LarkspurTest;

// Shown when the probe can't open the file, with the title "Open Error !".
const char* const kOpenError = "Please open the config windows to reconfig Larkspur";
// Shown when the file passed the probe but could not be read as text.
const char* const kReadError = "The specified file is too large or unknown file type.";

struct ItemCase {
    // A pointer to member lets the table be built before the window exists; form->*c.item picks
    // the menu item later.
    MenuItem* Form1::*item;
    const char* builtPath;
    const char* fileOnDisk;  // as named on the disk, letter case differing
};

TEST_F(SystemFilesTest, EachItemOpensItsFileFoundCaseInsensitively) {
    const ItemCase cases[] = {
        {&Form1::mnuitemautobat, "c:\\autoexec.bat", "c:\\AUTOEXEC.BAT"},
        {&Form1::mnuitemautodos, "c:\\autoexec.dos", "c:\\Autoexec.dos"},
        {&Form1::mnuitemconsys, "c:\\config.sys", "c:\\CONFIG.SYS"},
        {&Form1::mnuitemcondos, "c:\\config.dos", "c:\\config.dos"},
        {&Form1::mnuitemwin95ini, "c:\\win95\\win.ini", "c:\\WIN95\\WIN.INI"},
        {&Form1::mnuitemsys95ini, "c:\\win95\\system.ini", "c:\\WIN95\\System.ini"},
        {&Form1::win31winini, "c:\\windows\\win.ini", "c:\\Windows\\WIN.INI"},
        {&Form1::win31sysini, "c:\\windows\\system.ini", "c:\\Windows\\SYSTEM.INI"},
        {&Form1::cwinwinini, "c:\\cwin\\win.ini", "c:\\CWIN\\win.ini"},
        {&Form1::cwinsysini, "c:\\cwin\\system.ini", "c:\\CWIN\\system.ini"},
    };
    for (const ItemCase& c : cases) {
        // The content is the built path itself, so opening the wrong file shows up in the text.
        writeDrive(c.fileOnDisk, std::string("[") + c.builtPath + "]");
    }
    configureAll();
    start();

    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.builtPath);
        click(form->*c.item);
        EXPECT_EQ(form->txtFile->Text(), std::string("[") + c.builtPath + "]\r\n");
        // The document keeps the path as put together from the configuration, not the spelling
        // found on the disk.
        EXPECT_EQ(form->document.systemFilePath, c.builtPath);
        EXPECT_EQ(form->document.loadedSystemFilePath, c.builtPath);
        EXPECT_TRUE(form->document.pathKnown);
        EXPECT_TRUE(form->document.systemFileLoaded);
        EXPECT_FALSE(form->document.openedByDialog);
        EXPECT_FALSE(form->mnuItemOpen->Enabled());
        EXPECT_TRUE(form->mnuItemClose->Enabled());
        EXPECT_FALSE(form->documentChanged());
        EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
    }
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

TEST_F(SystemFilesTest, PathsAreJoinedAsTheyStand) {
    configure({"c", "c:\\win95\\", "", ""});
    writeDrive("c:\\win95\\win.ini", "x");
    start();
    click(form->mnuitemwin95ini);
    // The configured folder ends in a backslash and the file name is joined with another, so the
    // path has two in a row and still opens.
    EXPECT_EQ(form->document.systemFilePath, "c:\\win95\\\\win.ini");
    EXPECT_EQ(form->txtFile->Text(), "x\r\n");
}

TEST_F(SystemFilesTest, SameUnchangedFileIsReadAgainFromDisk) {
    startWithConfigSys("FILES=30\r\n");
    writeDrive("c:\\config.sys", "FILES=40\r\n");
    click(form->mnuitemconsys);
    EXPECT_EQ(form->txtFile->Text(), "FILES=40\r\n");
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

TEST_F(SystemFilesTest, EmptyFileAndLastLineWithoutLineEnd) {
    configureAll();
    writeDrive("c:\\config.sys", "");
    writeDrive("c:\\autoexec.bat", "A\r\nB");
    start();

    click(form->mnuitemconsys);
    // An empty file stays empty on screen and gets no line end, unlike the unfinished last line in
    // the second file below.
    EXPECT_EQ(form->txtFile->Text(), "");
    EXPECT_TRUE(form->mnuItemClose->Enabled());
    EXPECT_FALSE(form->mnuItemOpen->Enabled());
    EXPECT_FALSE(form->documentChanged());

    click(form->mnuitemautobat);
    EXPECT_EQ(form->txtFile->Text(), "A\r\nB\r\n");
    EXPECT_FALSE(form->documentChanged());
    click(form->mnuItemSave);
    // The loaded text ends in CR LF by now, and saving adds another.
    EXPECT_EQ(readDrive("c:\\autoexec.bat"), "A\r\nB\r\n\r\n");
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

TEST_F(SystemFilesTest, ChangesAnsweredNoAreDropped) {
    startWithConfigSys("FILES=30\r\n");
    writeDrive("c:\\autoexec.bat", "PATH C:\\DOS\r\n");
    form->txtFile->setText("edited");
    desktop.msgBoxAnswers.push_back(msgbox::No);

    click(form->mnuitemautobat);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    // Wording and title differ from the question asked when leaving the program, so the two can't
    // share a constant.
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "Do you want to save changes?");
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur !");
    EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::YesNo);
    EXPECT_EQ(readDrive("c:\\config.sys"), "FILES=30\r\n");
    EXPECT_EQ(form->txtFile->Text(), "PATH C:\\DOS\r\n");
}

TEST_F(SystemFilesTest, ChangesToASystemFileAnsweredYesGoStraightBack) {
    startWithConfigSys("FILES=30\r\n");
    writeDrive("c:\\autoexec.bat", "PATH C:\\DOS\r\n");
    form->txtFile->setText("FILES=40");
    desktop.msgBoxAnswers.push_back(msgbox::Yes);

    click(form->mnuitemautobat);

    EXPECT_TRUE(desktop.fileDialogs.empty());
    // The path is known, so Yes writes back without a dialog, and before the next file replaces
    // the text.
    EXPECT_EQ(readDrive("c:\\config.sys"), "FILES=40\r\n");
    EXPECT_EQ(form->txtFile->Text(), "PATH C:\\DOS\r\n");
    EXPECT_EQ(form->document.loadedSystemFilePath, "c:\\autoexec.bat");
}

TEST_F(SystemFilesTest, TypedTextAnsweredYesGoesThroughTheSaveDialog) {
    configureAll();
    writeDrive("c:\\config.sys", "FILES=30\r\n");
    start();
    form->txtFile->setText("notes");
    const std::string chosen = folder.filePath("notes.txt").toStdString();
    desktop.msgBoxAnswers.push_back(msgbox::Yes);
    desktop.fileAnswers.push_back({DialogAnswer::Accepted, chosen});

    click(form->mnuitemconsys);

    ASSERT_EQ(desktop.fileDialogs.size(), 1u);
    EXPECT_TRUE(desktop.fileDialogs[0].save);
    EXPECT_EQ(desktop.fileDialogs[0].request.filter, allReadableFilter);
    // The typed text had no path, so it goes to the chosen file; the requested system file is
    // loaded after that.
    EXPECT_EQ(readHostFile(chosen), "notes\r\n");
    EXPECT_EQ(form->txtFile->Text(), "FILES=30\r\n");
}

TEST_F(SystemFilesTest, SaveDialogCancelledLoadsNothingAndKeepsThePaths) {
    configureAll();
    writeDrive("c:\\config.sys", "FILES=30\r\n");
    start();
    // A document from File > Open counts as not a system file.
    const std::string opened = folder.filePath("readme.txt").toStdString();
    std::filesystem::copy_file(host("c:\\config.sys"), opened);
    desktop.fileAnswers.push_back({DialogAnswer::Accepted, opened});
    click(form->mnuItemOpen);
    form->txtFile->setText("changed");
    desktop.msgBoxAnswers.push_back(msgbox::Yes);
    desktop.fileAnswers.push_back({DialogAnswer::Cancelled, ""});

    click(form->mnuitemautobat);

    EXPECT_EQ(form->txtFile->Text(), "changed");
    // The cancelled dialog stops the click before anything is loaded, so the text, its saved form
    // and the paths stay as they were.
    EXPECT_EQ(form->document.savedText, "FILES=30\r\n");
    EXPECT_EQ(form->document.systemFilePath, "");
    EXPECT_FALSE(form->document.pathKnown);
    EXPECT_FALSE(form->mnuItemOpen->Enabled());
    EXPECT_TRUE(form->mnuItemClose->Enabled());

    // Save must not write the document over the file chosen before.
    desktop.fileAnswers.push_back({DialogAnswer::Cancelled, ""});
    click(form->mnuItemSave);
    // One to open, one for the cancelled save on the menu click and one for Save itself.
    EXPECT_EQ(desktop.fileDialogs.size(), 3u);
    EXPECT_FALSE(readDrive("c:\\autoexec.bat").has_value());
}

TEST_F(SystemFilesTest, FailedStraightWriteKeepsEverything) {
    startWithConfigSys("FILES=30\r\n");
    writeDrive("c:\\autoexec.bat", "PATH C:\\DOS\r\n");
    form->txtFile->setText("FILES=40");
    blockWrites("c:\\config.sys");
    desktop.msgBoxAnswers = {msgbox::Yes, msgbox::Ok};

    click(form->mnuitemautobat);

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].title, "Larkspur !");
    EXPECT_NE(desktop.msgBoxes[1].prompt.find("c:\\config.sys"), std::string::npos);
    EXPECT_EQ(form->txtFile->Text(), "FILES=40");
    EXPECT_EQ(form->document.savedText, "FILES=30\r\n");
    // autoexec.bat was asked for, but the paths must still name config.sys, whose text is on
    // screen; otherwise the next save could go to the wrong file.
    EXPECT_EQ(form->document.systemFilePath, "c:\\config.sys");
    EXPECT_EQ(form->document.loadedSystemFilePath, "c:\\config.sys");
    EXPECT_TRUE(form->document.pathKnown);
    EXPECT_FALSE(form->mnuItemOpen->Enabled());
    EXPECT_TRUE(form->mnuItemClose->Enabled());
}

TEST_F(SystemFilesTest, FileThatCannotBeReadFailsTheProbe) {
    configureAll();
    std::filesystem::create_directories(host("c:\\autoexec.dos"));  // a folder, not a file
    start();
    writeDrive("c:\\config.sys", "FILES=30\r\n");

    // A missing file, a folder, a missing Windows folder.
    for (MenuItem* item : {form->mnuitemcondos, form->mnuitemautobat, form->mnuitemautodos,
                           form->mnuitemwin95ini, form->mnuitemsys95ini}) {
        SCOPED_TRACE(item->Caption());
        // Loads a good file before each item, so that what the failed probe clears and what it
        // leaves can be told apart.
        click(form->mnuitemconsys);
        ASSERT_EQ(form->txtFile->Text(), "FILES=30\r\n");
        desktop.msgBoxes.clear();
        desktop.msgBoxAnswers.push_back(msgbox::Ok);
        std::optional<toolkit::Form::Pointer> pointerAtMessage;
        std::string textAtMessage = "unset";
        // Pointer and text are taken while the message is up, since afterwards one couldn't tell
        // whether they were reset before or after it.
        desktop.onMsgBox = [&](const ScriptedDesktop::MsgBoxCall&) {
            pointerAtMessage = form->MousePointer();
            textAtMessage = form->txtFile->Text();
        };

        click(item);
        // The callback refers to variables of this pass, so it has to go before they do.
        desktop.onMsgBox = nullptr;

        ASSERT_EQ(desktop.msgBoxes.size(), 1u);
        EXPECT_EQ(desktop.msgBoxes[0].prompt, kOpenError);
        EXPECT_EQ(desktop.msgBoxes[0].title, "Open Error !");
        EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::OkOnly);
        EXPECT_EQ(pointerAtMessage, toolkit::Form::Pointer::Default);
        EXPECT_EQ(textAtMessage, "");
        EXPECT_EQ(form->txtFile->Text(), "");
        EXPECT_EQ(form->document.savedText, "");
        EXPECT_TRUE(form->mnuItemOpen->Enabled());
        EXPECT_FALSE(form->mnuItemClose->Enabled());
        EXPECT_TRUE(form->document.pathKnown);
        EXPECT_EQ(form->document.loadedSystemFilePath, form->document.systemFilePath);
        EXPECT_TRUE(form->document.systemFileLoaded);  // left from the load before
    }
}

TEST_F(SystemFilesTest, ProbeLeavesTheCurrentFolderAlone) {
    QTemporaryDir current;
    ASSERT_TRUE(current.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    // A file that a probe working in the current folder might overwrite; its content and the
    // folder's listing must come through unchanged.
    const std::string scratch = current.filePath("test.txt").toStdString();
    EXPECT_TRUE(writeTextFile(scratch, "mine"));
    configureAll();
    writeDrive("c:\\config.sys", "FILES=30\r\n");
    start();
    desktop.msgBoxAnswers.push_back(msgbox::Ok);

    click(form->mnuitemconsys);
    click(form->mnuitemautodos);  // missing: the probe fails

    QDir::setCurrent(before);
    EXPECT_EQ(readHostFile(scratch), "mine\r\n");
    EXPECT_EQ(
        QDir(current.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QStringLiteral("test.txt")});
}

// A FIFO may take the file's place at any moment, also between a look at the
// file and its opening. It is refused at once: the window never waits for a
// writer. A watchdog plays the writer when a load stands still, so that a
// window that would wait fails the test instead of hanging it.
TEST_F(SystemFilesTest, FifoTakingTheFilesPlaceNeverHoldsTheWindow) {
    configureAll();
    writeDrive("c:\\config.sys", "FILES=30\r\n");
    start();
    const std::string target = host("c:\\config.sys");
    const std::string regular = path("regular");
    const std::string fifo = path("fifo");
    const std::string spare = path("spare");
    // A second name for the file, so that it can be put back after the FIFO has replaced it.
    ASSERT_EQ(::link(target.c_str(), regular.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::atomic<bool> rescued{false};
    // Puts the FIFO and the regular file in place by turns. rename() replaces the target in one
    // step, so a load finds one or the other and not a gap. link() makes a spare name first, so
    // that both originals stay available for the next turn. At the end the regular file is put
    // back.
    std::thread swapper([&] {
        while (!done) {
            for (const std::string* next : {&fifo, &regular}) {
                if (::link(next->c_str(), spare.c_str()) == 0) {
                    ::rename(spare.c_str(), target.c_str());
                }
            }
        }
        ::unlink(spare.c_str());
        ::rename(regular.c_str(), target.c_str());
    });
    std::thread watchdog([&] {
        // Differs from the first count of 0, so the clock starts on the first pass.
        int seen = -1;
        auto lastChange = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (loads != seen) {
                seen = loads;
                lastChange = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(2)) {
                // Opening a FIFO for writing with O_NONBLOCK fails while nobody has it open for
                // reading. Success after two seconds without a finished load therefore means that
                // a reader is waiting, and this open sets it free.
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    rescued = true;
                    ::close(writer);
                }
            }
        }
    });

    const int kLoads = 3000;
    // A load that meets the FIFO shows a message, and there is no telling which ones will, so an
    // answer is queued for each.
    desktop.msgBoxAnswers.assign(kLoads, msgbox::Ok);
    for (int i = 0; i < kLoads && !rescued; ++i) {
        click(form->mnuitemconsys);
        ++loads;
    }
    done = true;
    // Both threads use local variables by reference, and the swapper restores the file as it ends,
    // so they are joined before anything else is checked.
    swapper.join();
    watchdog.join();
    desktop.msgBoxAnswers.clear();

    EXPECT_FALSE(rescued) << "a load waited for a writer of the FIFO";
    // Which message appears depends on whether the FIFO was there at the probe or took the file's
    // place just before the read.
    for (const ScriptedDesktop::MsgBoxCall& message : desktop.msgBoxes) {
        EXPECT_TRUE(message.prompt == kOpenError || message.prompt == kReadError) << message.prompt;
    }
    desktop.msgBoxes.clear();
    click(form->mnuitemconsys);
    EXPECT_EQ(form->txtFile->Text(), "FILES=30\r\n");
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

TEST_F(SystemFilesTest, ReadFailureShowsItsMessageUnderTheHourglass) {
    configureAll();
    start();
    writeDrive("c:\\config.sys", "");
    // One byte over the limit, so the file opens but is refused on reading.
    std::filesystem::resize_file(host("c:\\config.sys"), kMaxTextFileSize + 1);
    desktop.msgBoxAnswers.push_back(msgbox::Ok);
    std::optional<toolkit::Form::Pointer> pointerAtMessage;
    desktop.onMsgBox = [&](const ScriptedDesktop::MsgBoxCall&) {
        pointerAtMessage = form->MousePointer();
    };

    click(form->mnuitemconsys);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, kReadError);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur");
    // The read runs under the hourglass and its message comes up before the pointer is reset; a
    // failed probe resets it first.
    EXPECT_EQ(pointerAtMessage, toolkit::Form::Pointer::Hourglass);
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
    EXPECT_EQ(form->txtFile->Text(), "");
    EXPECT_EQ(form->document.savedText, "");
    EXPECT_FALSE(form->document.systemFileLoaded);
    EXPECT_TRUE(form->mnuItemOpen->Enabled());
    EXPECT_FALSE(form->mnuItemClose->Enabled());
    std::filesystem::remove(host("c:\\config.sys"));
}

}  // namespace
