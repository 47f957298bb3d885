// A document's file changed by another program between its opening and its
// save, and a save in place cut short.
#include <QCoreApplication>
#include <filesystem>
#include <regex>

#include "files/safewrite.h"
#include "larkspur_fixture.h"
#include "outside_changes.h"

using namespace larkspur;

namespace {

namespace fs = std::filesystem;

// A drive path as the program shows it; host() turns it into the real file that the outside
// changes work on.
const char* const kWinIni = "c:\\win95\\win.ini";

using support::ChangeCase;
using support::changedQuestion;
using support::kEdited;
using support::kOpened;
using support::Way;

// Shared steps for the tests below: opening the file through the menu, and leaving the program in
// one of two ways.
class ChangedOnDiskTest : public LarkspurTest {
protected:
    // Opens c:\win95\win.ini through the System Files menu, its times set
    // long ago first.
    void openWinIni() {
        // The old time must be set before the program opens the file. Set later, it would itself
        // be a change made from outside.
        configureAll();
        writeDrive(kWinIni, kOpened);
        support::setModified(host(kWinIni), support::kLongAgo);
        start();
        click(form->mnuitemwin95ini);
        ASSERT_EQ(form->txtFile->Text(), kOpened);
    }
    void leave(bool byExit) {
        if (byExit) {
            click(form->mnuItemExit);
        } else {
            form->Unload();
        }
        // Qt carries out deleteLater only when its events are delivered, and no event loop runs
        // here. Without this a closed window would still exist, and the form.isNull() checks would
        // prove nothing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Runs once for each pairing of an outside change, a way to save and an answer that changeCases()
// lists.
class ChangedOnDiskSaveTest : public ChangedOnDiskTest,
                              public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedOnDiskSaveTest, AsksBeforeReplacingAnotherProgramsChanges) {
    const ChangeCase& c = GetParam();
    openWinIni();
    form->txtFile->setText(kEdited);
    c.change.apply(host(kWinIni));
    // Read after the outside change, as this is what a refused save must leave. It is optional
    // because the file may be absent.
    const std::optional<std::string> theirs = readDrive(kWinIni);
    // Answers are queued in the order the boxes appear: Exit first offers to save, and only then
    // can the question about the changed file follow.
    if (c.way == Way::Exit) {
        desktop.msgBoxAnswers.push_back(msgbox::Yes);
    }
    if (c.change.asks) {
        desktop.msgBoxAnswers.push_back(c.answer);
    }

    if (c.way == Way::Save) {
        click(form->mnuItemSave);
    } else {
        leave(true);
    }

    // Exit with a change that asks gives two boxes, Save with one that does not gives none.
    const std::size_t offered = c.way == Way::Exit ? 1 : 0;
    ASSERT_EQ(desktop.msgBoxes.size(), offered + (c.change.asks ? 1 : 0));
    if (c.change.asks) {
        EXPECT_EQ(desktop.msgBoxes.back().prompt, changedQuestion(kWinIni));
        EXPECT_EQ(desktop.msgBoxes.back().title, "Larkspur !");
        EXPECT_EQ(desktop.msgBoxes.back().buttons, msgbox::YesNo);
    }
    // The save goes ahead if nothing was asked or the answer was Yes.
    const bool written = !c.change.asks || c.answer == msgbox::Yes;
    // A No must stop everything that depended on the save: the disk keeps the other program's
    // version, the edit stays unsaved, and Exit does not end the program.
    if (!written) {
        EXPECT_EQ(readDrive(kWinIni), theirs);
        ASSERT_FALSE(form.isNull());
        EXPECT_EQ(form->txtFile->Text(), kEdited);
        EXPECT_TRUE(form->documentChanged());
        EXPECT_EQ(programEnds, 0);
        EXPECT_TRUE(form->isVisible());
        return;
    }
    EXPECT_EQ(readDrive(kWinIni), std::string(kEdited) + "\r\n");
    // Returns here because the checks below use the form, which Exit may have destroyed.
    if (c.way == Way::Exit) {
        EXPECT_EQ(programEnds, 1);
        return;
    }
    EXPECT_FALSE(form->documentChanged());
    // What we wrote is what the next save expects to find.
    form->txtFile->setText("[windows]\r\nrun=");
    // No answer is queued for this save, and the unchanged count shows that none was needed.
    const std::size_t asked = desktop.msgBoxes.size();
    click(form->mnuItemSave);
    EXPECT_EQ(desktop.msgBoxes.size(), asked);
    EXPECT_EQ(readDrive(kWinIni), "[windows]\r\nrun=\r\n");
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedOnDiskSaveTest,
                         ::testing::ValuesIn(support::changeCases()),
                         [](const auto& info) { return support::caseName(info.param); });

TEST_F(ChangedOnDiskTest, EverySaveOfferedOnTheWayAnsweredNoKeepsTheDocument) {
    openWinIni();
    form->txtFile->setText(kEdited);
    // Changed only once, yet each of the three attempts below must ask again: a No does not make
    // the new contents the expected ones.
    support::overwrite(host(kWinIni), support::kTheirs);
    writeDrive("c:\\win95\\system.ini", "[boot]\r\n");

    // Another System Files command: the document stays, and so does its path.
    desktop.msgBoxAnswers = {msgbox::Yes, msgbox::No};
    // Yes accepts the offered save, No then refuses to replace the file. The list of boxes keeps
    // growing, so the questions about the change are at 1, 3 and 5.
    click(form->mnuitemsys95ini);
    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].prompt, changedQuestion(kWinIni));
    EXPECT_EQ(form->txtFile->Text(), kEdited);
    EXPECT_EQ(form->document.systemFilePath, kWinIni);

    // Close.
    desktop.msgBoxAnswers = {msgbox::Yes, msgbox::No};
    click(form->mnuItemClose);
    ASSERT_EQ(desktop.msgBoxes.size(), 4u);
    EXPECT_EQ(desktop.msgBoxes[3].prompt, changedQuestion(kWinIni));
    EXPECT_EQ(form->txtFile->Text(), kEdited);
    EXPECT_TRUE(form->mnuItemClose->Enabled());

    // The window closed some other way than Exit.
    desktop.msgBoxAnswers = {msgbox::Yes, msgbox::No};
    // Unloads the form directly, without the Exit command.
    leave(false);
    ASSERT_EQ(desktop.msgBoxes.size(), 6u);
    EXPECT_EQ(desktop.msgBoxes[5].prompt, changedQuestion(kWinIni));
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(programEnds, 0);

    // After three refusals the other program's text is still on disk, the edit is still unsaved
    // and no state file was written.
    EXPECT_EQ(readDrive(kWinIni), support::kTheirs);
    EXPECT_TRUE(form->documentChanged());
    EXPECT_FALSE(readDrive(stateFile).has_value());
}

TEST_F(ChangedOnDiskTest, TheSaveDialogAsksOnlyForTheFileLastReadOrWritten) {
    configureAll();
    const std::string opened = path("notes.txt");
    const std::string other = path("other.txt");
    writeHostFile(opened, kOpened);
    support::setModified(opened, support::kLongAgo);
    start();
    desktop.fileAnswers = {{DialogAnswer::Accepted, opened}};
    click(form->mnuItemOpen);
    form->txtFile->setText(kEdited);
    support::overwrite(opened, support::kTheirs);

    // Back to the file opened: asked, and No writes nothing.
    desktop.fileAnswers = {{DialogAnswer::Accepted, opened}};
    desktop.msgBoxAnswers = {msgbox::No};
    // The dialog returns the very name that was opened, so choosing it again does not bypass the
    // check.
    click(form->mnuItemSave);
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, changedQuestion(opened));
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur !");
    EXPECT_EQ(readHostFile(opened), support::kTheirs);
    EXPECT_TRUE(form->documentChanged());

    // Another name asks nothing new, and becomes the file that is watched.
    writeHostFile(other, "someone's");
    // This file exists with contents of its own, but the program has neither read nor written it,
    // so there is no earlier state to compare with.
    desktop.fileAnswers = {{DialogAnswer::Accepted, other}};
    click(form->mnuItemSave);
    EXPECT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(readHostFile(other), std::string(kEdited) + "\r\n");
    // Now the program has written this file, so the same kind of outside change does raise the
    // question.
    support::overwrite(other, support::kTheirs);
    desktop.fileAnswers = {{DialogAnswer::Accepted, other}};
    desktop.msgBoxAnswers = {msgbox::Yes};
    click(form->mnuItemSave);
    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].prompt, changedQuestion(other));
    EXPECT_EQ(readHostFile(other), std::string(kEdited) + "\r\n");
}

// Open is offered only for a text that no Open or System Files command loaded:
// here one typed and saved through the dialog.
TEST_F(ChangedOnDiskTest, TheSaveOpenOffersAnsweredNoShowsNoOpenDialog) {
    configureAll();
    const std::string saved = path("notes.txt");
    start();
    form->txtFile->setText(kOpened);
    desktop.fileAnswers = {{DialogAnswer::Accepted, saved}};
    click(form->mnuItemSave);
    ASSERT_EQ(readHostFile(saved), std::string(kOpened) + "\r\n");
    form->txtFile->setText(kEdited);
    support::overwrite(saved, support::kTheirs);

    // Only one file answer is queued, for the save. The two dialogs counted below are this one and
    // the first save, which leaves no room for an Open dialog.
    desktop.fileAnswers = {{DialogAnswer::Accepted, saved}};
    desktop.msgBoxAnswers = {msgbox::Yes, msgbox::No};
    click(form->mnuItemOpen);

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].prompt, changedQuestion(saved));
    ASSERT_EQ(desktop.fileDialogs.size(), 2u);
    EXPECT_TRUE(desktop.fileDialogs[1].save);
    EXPECT_EQ(readHostFile(saved), support::kTheirs);
    EXPECT_EQ(form->txtFile->Text(), kEdited);
    EXPECT_TRUE(form->documentChanged());
}

TEST_F(ChangedOnDiskTest, ARewriteInPlaceCutShortIsNamedWhenTheFileIsOpenedAgain) {
    // This name becomes part of the name of the copy searched for below. It is shared by the whole
    // process, so it is set to "editor" again before the checks that end the test.
    files::setProgramName("larkspur");
    const std::string old = "[windows]\r\nload=\r\nrun=\r\n";
    configureAll();
    writeDrive(kWinIni, old);
    // A second link makes the save rewrite the file in place.
    fs::create_hard_link(host(kWinIni), host("c:\\win95\\win.bak"));
    start();
    click(form->mnuitemwin95ini);
    form->txtFile->setText("[WINDOWS]");
    {
        // Kept in its own block so that it is gone before the file is opened again.
        support::RewriteCutShort cut;
        desktop.msgBoxAnswers = {msgbox::Ok};
        click(form->mnuItemSave);
    }
    const std::string folderPath = fs::path(host(kWinIni)).parent_path().string();
    std::string copy;
    for (const auto& entry : fs::directory_iterator(folderPath)) {
        const std::string name = entry.path().filename().string();
        // The last six characters vary, so the copy has to be found by pattern.
        if (std::regex_match(name, std::regex(R"(\.win\.ini\.larkspur-old-[A-Za-z0-9]{6})"))) {
            copy = name;
        }
    }
    ASSERT_FALSE(copy.empty());
    const std::optional<std::string> left = readDrive(kWinIni);
    // The new text with its line end is 11 bytes, exactly as long as the old first line. Those
    // bytes were replaced and the old tail was not cut off, which leaves
    // "[WINDOWS]\r\nload=\r\nrun=\r\n".
    ASSERT_EQ(left, "[WINDOWS]\r\n" + old.substr(11));

    // No declines to save the edit still pending, and Ok closes the notice. With the box from the
    // failed save that makes three.
    desktop.msgBoxAnswers = {msgbox::No, msgbox::Ok};
    click(form->mnuitemwin95ini);
    files::setProgramName("editor");

    ASSERT_EQ(desktop.msgBoxes.size(), 3u);
    EXPECT_EQ(desktop.msgBoxes[2].prompt, support::interruptedSaveNotice("win.ini", copy));
    EXPECT_EQ(desktop.msgBoxes[2].title, "Larkspur !");
    EXPECT_EQ(desktop.msgBoxes[2].buttons, msgbox::OkOnly);
    // Opening shows the mixed contents as they are and repairs nothing: the file stays as it was
    // left, and the copy still holds the whole old text.
    EXPECT_EQ(form->txtFile->Text(), *left);
    EXPECT_EQ(readDrive(kWinIni), left);
    EXPECT_EQ(readHostFile(folderPath + "/" + copy), old);
}

}  // namespace
