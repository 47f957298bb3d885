/*
 * Runs the editor's File menu commands with scripted message boxes, file dialogs and printer. The
 * tests put files in place and queue answers, click a menu item, then compare the recorded calls,
 * the files written and the state in form->document. Save takes two ways: a system file loaded
 * from the menu is written straight back, while other text goes through the Save dialog. Whether
 * Close and Open first ask about changes depends on the text differing from savedText, so the
 * tests follow that field through loads, saves, undos and failures.
 */
#include <QCoreApplication>
#include <filesystem>
#include <optional>

#include "files/textfile.h"
#include "larkspur_fixture.h"

using namespace larkspur;
using namespace files;

namespace {

using FileCommandsTest = LarkspurTest;

const char* const kReadError = "The specified file is too large or unknown file type.";

// The parameter tells whether a system file was loaded before its text was emptied, or nothing was
// loaded at all.
class SaveEmptyTest : public LarkspurTest, public ::testing::WithParamInterface<bool> {};

// A loaded system file could be written without a dialog, so that case shows that the check for
// empty text comes before the straight write. Close treats the same text differently: answered
// Yes, it writes the empty file.
TEST_P(SaveEmptyTest, RefusesWithItsMessageAndWritesNothing) {
    const bool systemFileKnown = GetParam();
    if (systemFileKnown) {
        startWithConfigSys("FILES=30\r\n");
        form->txtFile->setText("");
    } else {
        configureAll();
        start();
    }
    desktop.msgBoxAnswers.push_back(msgbox::Ok);

    click(form->mnuItemSave);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "The Text box is empty. So, can't save");
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur !");
    EXPECT_TRUE(desktop.fileDialogs.empty());
    if (systemFileKnown) {
        EXPECT_EQ(readDrive("c:\\config.sys"), "FILES=30\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveEmptyTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "SystemFileLoaded" : "NothingLoaded");
});

TEST_F(FileCommandsTest, SaveWritesALoadedSystemFileStraightBack) {
    startWithConfigSys("FILES=30\r\n");
    form->txtFile->setText("FILES=40\r\n");

    click(form->mnuItemSave);

    // A save adds a line end even after text that already ends in one, so the file ends in two.
    // savedText keeps the text as it is in the editor, without the added one, and the document
    // therefore counts as unchanged.
    EXPECT_EQ(readDrive("c:\\config.sys"), "FILES=40\r\n\r\n");
    EXPECT_EQ(form->document.savedText, "FILES=40\r\n");
    EXPECT_FALSE(form->documentChanged());
    EXPECT_TRUE(desktop.fileDialogs.empty());
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_FALSE(form->mnuItemOpen->Enabled());
}

TEST_F(FileCommandsTest, SaveThroughTheDialogAsksAgainEachTime) {
    configureAll();
    start();
    form->txtFile->setText("notes");
    const std::string first = folder.filePath("a.txt").toStdString();
    // The second answer is a cancel, which shows that a name chosen once is not reused without
    // asking.
    desktop.fileAnswers = {{DialogAnswer::Accepted, first}, {DialogAnswer::Cancelled, ""}};

    click(form->mnuItemSave);
    EXPECT_EQ(readHostFile(first), "notes\r\n");
    EXPECT_FALSE(form->documentChanged());

    form->txtFile->setText("more notes");
    click(form->mnuItemSave);
    ASSERT_EQ(desktop.fileDialogs.size(), 2u);
    EXPECT_EQ(desktop.fileDialogs[1].request.filter, allReadableFilter);
    // The earlier name is still offered in the second dialog, but cancelling leaves that file with
    // its first text and the document changed.
    EXPECT_EQ(desktop.fileDialogs[1].request.initialName, first);
    EXPECT_EQ(readHostFile(first), "notes\r\n");
    EXPECT_TRUE(form->documentChanged());
}

TEST_F(FileCommandsTest, FailedStraightSaveIsReportedAndKeepsTheDocument) {
    startWithConfigSys("FILES=30\r\n");
    form->txtFile->setText("FILES=40");
    // Blocked after the load, so that just the write fails.
    blockWrites("c:\\config.sys");
    desktop.msgBoxAnswers.push_back(msgbox::Ok);

    click(form->mnuItemSave);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur !");
    EXPECT_NE(desktop.msgBoxes[0].prompt.find("c:\\config.sys"), std::string::npos);
    // savedText must stay at the text as loaded. Had it moved to FILES=40 before the write failed,
    // the document would look saved and Close would drop the edit without asking.
    EXPECT_EQ(form->document.savedText, "FILES=30\r\n");
    EXPECT_TRUE(form->documentChanged());
}

// An edit undone, back to the text as loaded, leaves nothing to save.
TEST_F(FileCommandsTest, AnEditUndoneLeavesNothingToSave) {
    startWithConfigSys("FILES=30\r\n");
    // Puts the caret after the last line end, so the insertion is a single edit that one undo
    // takes back.
    form->txtFile->setSelStart(form->txtFile->TextLength());
    form->txtFile->setSelText("BUFFERS=20");
    EXPECT_TRUE(form->documentChanged());
    form->txtFile->undo();
    EXPECT_FALSE(form->documentChanged());
    click(form->mnuItemClose);
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

// A save keeps the document as it was then, in the document's own bytes: an
// edit after it and undone leaves nothing to save, undoing past it does.
TEST_F(FileCommandsTest, TheSavedTextIsTheDocumentAsSaved) {
    startWithConfigSys("FILES=30\r\n");
    form->txtFile->setSelStart(form->txtFile->TextLength());
    form->txtFile->setSelText("BUFFERS=20");
    click(form->mnuItemSave);
    EXPECT_FALSE(form->documentChanged());
    const text::Document::Snapshot& saved = form->document.savedText;
    const std::vector<std::string_view> pieces = form->txtFile->TextPieces();
    ASSERT_EQ(saved.pieces().size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Compares addresses, not characters: the snapshot has to share the document's own pieces.
        // A copy with equal text would fail here.
        EXPECT_EQ(saved.pieces()[i].data(), pieces[i].data()) << "piece " << i;
    }

    // The X follows BUFFERS=20. The first undo removes it and returns to the saved text, the
    // second removes BUFFERS=20 and goes back past the save, and the redo arrives at the saved
    // text again.
    form->txtFile->setSelText("X");
    EXPECT_TRUE(form->documentChanged());
    form->txtFile->undo();
    EXPECT_FALSE(form->documentChanged());
    form->txtFile->undo();
    EXPECT_TRUE(form->documentChanged());
    form->txtFile->redo();
    EXPECT_FALSE(form->documentChanged());
    EXPECT_EQ(form->document.savedText, "FILES=30\r\nBUFFERS=20");
}

TEST_F(FileCommandsTest, CloseUnchangedOrAnsweredNoClearsTheEditor) {
    startWithConfigSys("FILES=30\r\n");
    click(form->mnuItemClose);
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(form->txtFile->Text(), "");
    EXPECT_FALSE(form->mnuItemClose->Enabled());
    EXPECT_TRUE(form->mnuItemOpen->Enabled());
    EXPECT_FALSE(form->document.pathKnown);
    EXPECT_FALSE(form->document.systemFileLoaded);

    // Loads the file again, which works because Close has cleared the document. This time the text
    // is changed, so Close has a question to ask.
    click(form->mnuitemconsys);
    form->txtFile->setText("FILES=40");
    desktop.msgBoxAnswers.push_back(msgbox::No);
    click(form->mnuItemClose);
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "Do you want to save changes?");
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur");
    EXPECT_EQ(form->txtFile->Text(), "");
    EXPECT_FALSE(form->mnuItemClose->Enabled());
    // No discards the edit: the file still holds what was loaded.
    EXPECT_EQ(readDrive("c:\\config.sys"), "FILES=30\r\n");
}

// A cancelled Save dialog means that nothing was saved, so Close stops there and does not clear
// the editor.
TEST_F(FileCommandsTest, CloseAnsweredYesThenCancelledKeepsTheDocument) {
    configureAll();
    start();
    form->txtFile->setText("draft");
    desktop.msgBoxAnswers.push_back(msgbox::Yes);
    desktop.fileAnswers.push_back({DialogAnswer::Cancelled, ""});

    click(form->mnuItemClose);

    EXPECT_EQ(form->txtFile->Text(), "draft");
    EXPECT_TRUE(form->mnuItemClose->Enabled());
    EXPECT_TRUE(form->documentChanged());
}

// Save refuses empty text, but Close does not: Yes writes the file with nothing in it but the line
// end a save adds, and no message follows the question.
TEST_F(FileCommandsTest, SystemFileDeletedToEmptyIsClosedWithYesAsALineEndOnly) {
    startWithConfigSys("FILES=30\r\n");
    form->txtFile->setText("");
    desktop.msgBoxAnswers.push_back(msgbox::Yes);

    click(form->mnuItemClose);

    EXPECT_EQ(readDrive("c:\\config.sys"), "\r\n");
    EXPECT_FALSE(form->document.pathKnown);
    EXPECT_FALSE(form->mnuItemClose->Enabled());
}

TEST_F(FileCommandsTest, CloseWithAFailedStraightWriteDoesNotClear) {
    startWithConfigSys("FILES=30\r\n");
    form->txtFile->setText("FILES=40");
    blockWrites("c:\\config.sys");
    // Yes answers the question about changes, and Ok the report of the failed write.
    desktop.msgBoxAnswers = {msgbox::Yes, msgbox::Ok};

    click(form->mnuItemClose);

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].title, "Larkspur !");
    EXPECT_EQ(form->txtFile->Text(), "FILES=40");
    // The path and the system file mark must survive the failure, so that a later Save still goes
    // straight to the same file.
    EXPECT_TRUE(form->document.pathKnown);
    EXPECT_TRUE(form->document.systemFileLoaded);
    EXPECT_TRUE(form->mnuItemClose->Enabled());
}

TEST_F(FileCommandsTest, OpenLoadsTheChosenFile) {
    configureAll();
    start();
    const std::string chosen = folder.filePath("readme.txt").toStdString();
    ASSERT_TRUE(writeTextFile(chosen, "A\r\nB"));
    desktop.fileAnswers.push_back({DialogAnswer::Accepted, chosen});

    click(form->mnuItemOpen);

    ASSERT_EQ(desktop.fileDialogs.size(), 1u);
    EXPECT_FALSE(desktop.fileDialogs[0].save);
    EXPECT_EQ(desktop.fileDialogs[0].request.filter, allReadableFilter);
    // The file ends in B without a line end, and loading adds one. savedText is taken with it, so
    // the document does not count as changed.
    EXPECT_EQ(form->txtFile->Text(), "A\r\nB\r\n");
    EXPECT_FALSE(form->documentChanged());
    EXPECT_TRUE(form->document.openedByDialog);
    // A file chosen in the dialog leaves pathKnown false, unlike a system file loaded from the
    // menu, and is marked by openedByDialog instead.
    EXPECT_FALSE(form->document.pathKnown);
    EXPECT_FALSE(form->mnuItemOpen->Enabled());
    EXPECT_TRUE(form->mnuItemClose->Enabled());
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);

    // Disabled now, its shortcut included.
    click(form->mnuItemOpen);
    EXPECT_EQ(desktop.fileDialogs.size(), 1u);
}

TEST_F(FileCommandsTest, OpenAnsweredNoThenCancelledLeavesAnEmptyEditor) {
    configureAll();
    start();
    form->txtFile->setText("draft");
    desktop.msgBoxAnswers.push_back(msgbox::No);
    desktop.fileAnswers.push_back({DialogAnswer::Cancelled, ""});

    click(form->mnuItemOpen);

    // The draft was given up with the answer No, so cancelling the dialog afterwards does not
    // bring it back.
    EXPECT_EQ(form->txtFile->Text(), "");
    EXPECT_EQ(form->document.savedText, "");
    EXPECT_TRUE(form->mnuItemClose->Enabled());
    EXPECT_TRUE(form->mnuItemOpen->Enabled());
}

TEST_F(FileCommandsTest, OpenAnsweredYesThenCancelledShowsNoOpenDialog) {
    configureAll();
    start();
    // A failed system-file load leaves the path known and Open available.
    desktop.msgBoxAnswers.push_back(msgbox::Ok);
    // There is no config.sys on the drive, so the load fails and uses up the queued Ok.
    click(form->mnuitemconsys);
    ASSERT_TRUE(form->document.pathKnown);
    form->txtFile->setText("draft");
    desktop.msgBoxAnswers.push_back(msgbox::Yes);
    desktop.fileAnswers.push_back({DialogAnswer::Cancelled, ""});

    click(form->mnuItemOpen);

    // The one dialog is the Save dialog. Cancelling it ends the command, so the Open dialog must
    // not follow and the draft stays.
    ASSERT_EQ(desktop.fileDialogs.size(), 1u);
    EXPECT_TRUE(desktop.fileDialogs[0].save);
    EXPECT_EQ(form->txtFile->Text(), "draft");
    // Open never writes straight to the system file.
    EXPECT_FALSE(readDrive("c:\\config.sys").has_value());
}

TEST_F(FileCommandsTest, OpenAnsweredYesAndSavedGoesStraightToTheOpenDialog) {
    configureAll();
    start();
    form->txtFile->setText("draft");
    const std::string saved = folder.filePath("draft.txt").toStdString();
    const std::string next = folder.filePath("next.txt").toStdString();
    ASSERT_TRUE(writeTextFile(next, "next"));
    desktop.msgBoxAnswers.push_back(msgbox::Yes);
    desktop.fileAnswers = {{DialogAnswer::Accepted, saved}, {DialogAnswer::Accepted, next}};

    click(form->mnuItemOpen);

    // One message means that the question is not asked again after a successful save.
    EXPECT_EQ(desktop.msgBoxes.size(), 1u);
    ASSERT_EQ(desktop.fileDialogs.size(), 2u);
    EXPECT_TRUE(desktop.fileDialogs[0].save);
    EXPECT_FALSE(desktop.fileDialogs[1].save);
    // The draft must be on disk before the next file takes its place in the editor.
    EXPECT_EQ(readHostFile(saved), "draft\r\n");
    EXPECT_EQ(form->txtFile->Text(), "next\r\n");
}

TEST_F(FileCommandsTest, OpenAnsweredYesWithNoNameAsksAgain) {
    configureAll();
    start();
    form->txtFile->setText("draft");
    desktop.msgBoxAnswers = {msgbox::Yes, msgbox::No};
    // The first answer accepts the Save dialog with an empty name, the second cancels the Open
    // dialog.
    desktop.fileAnswers = {{DialogAnswer::Accepted, ""}, {DialogAnswer::Cancelled, ""}};

    click(form->mnuItemOpen);

    // An accepted dialog without a name saves nothing, so the question comes back. No then lets
    // the command go on to the Open dialog, with the draft dropped.
    EXPECT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(form->txtFile->Text(), "");
}

TEST_F(FileCommandsTest, OpenOfAFileThatCannotBeReadReportsIt) {
    configureAll();
    start();
    form->txtFile->setText("draft");
    desktop.msgBoxAnswers = {msgbox::No, msgbox::Ok};
    desktop.fileAnswers.push_back(
        {DialogAnswer::Accepted, folder.filePath("missing.txt").toStdString()});
    std::optional<toolkit::Form::Pointer> pointerAtMessage;
    // The pointer is read while the message is up, because it is back to the default by the time
    // the click returns.
    desktop.onMsgBox = [&](const ScriptedDesktop::MsgBoxCall&) {
        pointerAtMessage = form->MousePointer();
    };

    click(form->mnuItemOpen);

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].prompt, kReadError);
    EXPECT_EQ(desktop.msgBoxes[1].title, "Larkspur");
    EXPECT_EQ(pointerAtMessage, toolkit::Form::Pointer::Hourglass);
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
    EXPECT_EQ(form->txtFile->Text(), "");
    EXPECT_FALSE(form->documentChanged());
    // Open stays available after a failed read, whereas a successful one disables it.
    EXPECT_TRUE(form->mnuItemOpen->Enabled());
    EXPECT_FALSE(form->document.openedByDialog);
}

TEST_F(FileCommandsTest, PrintRefusesAnEmptyEditorAndSilentlyACancelledDialog) {
    configureAll();
    start();
    desktop.msgBoxAnswers.push_back(msgbox::Ok);
    click(form->mnuItemPrint);
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "The Text box is empty, So can't print !");
    EXPECT_EQ(desktop.msgBoxes[0].title, "Warning");
    // The refusal comes before the print dialog, so there is nothing to cancel.
    EXPECT_EQ(desktop.printDialogs, 0);

    form->txtFile->setText("text");
    desktop.printAnswers.push_back(DialogAnswer::Cancelled);
    click(form->mnuItemPrint);
    EXPECT_EQ(desktop.printDialogs, 1);
    EXPECT_TRUE(desktop.recordingPrinter.steps.empty());
    // The count is still that of the first refusal: cancelling adds no message, and the printer
    // got no steps.
    EXPECT_EQ(desktop.msgBoxes.size(), 1u);
}

TEST_F(FileCommandsTest, PrintSendsTheTextInTimesNewRoman) {
    configureAll();
    start();
    form->txtFile->setText("line 1\r\nline 2");
    desktop.printAnswers.push_back(DialogAnswer::Accepted);

    click(form->mnuItemPrint);

    const std::vector<std::string> expected = {"FontName=Times New Roman",
                                               "FontSize=" + std::to_string(10.0f),
                                               "Print:line 1\r\nline 2", "EndDoc"};
    EXPECT_EQ(desktop.recordingPrinter.steps, expected);
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

// The job goes by the name of the file in the editor, or the program's when
// there is none: the name a printout to a file is offered under.
TEST_F(FileCommandsTest, PrintJobIsNamedAfterTheDocumentBeforeTheDialog) {
    configureAll();
    writeDrive("c:\\config.sys", "FILES=30\r\n");
    writeDrive("c:\\win95\\win.ini", "[windows]\r\n");
    const std::string opened = path("readme.txt");
    writeHostFile(opened, "A\r\n");
    start();
    // Every dialog is cancelled, so a name can be recorded just when it was set before the dialog
    // was shown.
    const auto printCancelled = [&] {
        desktop.printAnswers.push_back(DialogAnswer::Cancelled);
        click(form->mnuItemPrint);
    };

    form->txtFile->setText("typed");
    printCancelled();
    // Clears the typed text, so that loading config.sys has no changes to ask about. No answers
    // are queued here, and the test ends by checking that no message came.
    form->txtFile->setText("");
    click(form->mnuitemconsys);
    printCancelled();
    // Loaded over config.sys without a Close in between: the job name has to follow the newer
    // file.
    click(form->mnuitemwin95ini);
    printCancelled();
    click(form->mnuItemClose);
    desktop.fileAnswers.push_back({DialogAnswer::Accepted, opened});
    click(form->mnuItemOpen);
    printCancelled();
    click(form->mnuItemClose);
    // After Close the typed text belongs to no file, and the name must go back to the program's
    // instead of staying at readme.txt.
    form->txtFile->setText("typed");
    printCancelled();

    const std::vector<std::string> expected = {"Larkspur", "config.sys", "win.ini", "readme.txt",
                                               "Larkspur"};
    EXPECT_EQ(desktop.printDialogDocNames, expected);
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

class PrintFailureTest : public LarkspurTest, public ::testing::WithParamInterface<int> {};

TEST_P(PrintFailureTest, AbortsTheJobAndWarns) {
    configureAll();
    start();
    form->txtFile->setText("text");
    desktop.printAnswers.push_back(DialogAnswer::Accepted);
    desktop.msgBoxAnswers.push_back(msgbox::Ok);
    // The font settings do not count as steps: 0 fails the Print and 1 the EndDoc.
    desktop.recordingPrinter.failAtStep = GetParam();
    std::optional<toolkit::Form::Pointer> pointerAtMessage;
    desktop.onMsgBox = [&](const ScriptedDesktop::MsgBoxCall&) {
        pointerAtMessage = form->MousePointer();
    };

    click(form->mnuItemPrint);

    std::vector<std::string> expected = {"FontName=Times New Roman",
                                         "FontSize=" + std::to_string(10.0f)};
    // KillDoc ends both lists. When Print fails, EndDoc must not be tried; when EndDoc fails, the
    // text has been sent already and the job still has to be dropped.
    if (GetParam() == 0) {
        expected.insert(expected.end(), {"failed Print:text", "KillDoc"});
    } else {
        expected.insert(expected.end(), {"Print:text", "failed EndDoc", "KillDoc"});
    }
    EXPECT_EQ(desktop.recordingPrinter.steps, expected);
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "Printer is not ready.");
    EXPECT_EQ(desktop.msgBoxes[0].title, "Warning");
    // The warning comes up while the hourglass is still showing, and the pointer is reset
    // afterwards, on the failing path as well.
    EXPECT_EQ(pointerAtMessage, toolkit::Form::Pointer::Hourglass);
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
}

// The text fails, then the end of the job.
INSTANTIATE_TEST_SUITE_P(FailingStep, PrintFailureTest, ::testing::Values(0, 1),
                         [](const auto& info) {
                             return std::string(info.param ? "EndDoc" : "Print");
                         });

// The ways into a save through the dialog. WindowClose calls Unload on the form directly, where
// Exit goes through the menu.
enum class Command { Save, Close, Open, SystemFile, Exit, WindowClose };

struct FailedDialogWriteCase {
    const char* name;
    Command command;
    std::vector<int> answers;  // the question first, when there is one, then the OK
};

// Keeps GoogleTest from printing the case as raw bytes in its reports.
void PrintTo(const FailedDialogWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedDialogWriteTest : public LarkspurTest,
                              public ::testing::WithParamInterface<FailedDialogWriteCase> {};

// A name chosen in the Save dialog that cannot be written is reported, and the
// document stays on screen: no command goes on as though it had been saved.
TEST_P(FailedDialogWriteTest, IsReportedAndKeepsTheDocument) {
    const FailedDialogWriteCase& c = GetParam();
    configureAll();
    writeDrive("c:\\config.sys", "FILES=30\r\n");
    start();
    form->txtFile->setText("draft");
    const std::string chosen = path("refuses.txt");
    blockHostWrites(chosen);
    // Makes the same write that the command will make, to learn the error text its message must
    // contain. The assertion after it also proves that the block works; otherwise the cases would
    // be testing a successful save.
    const Status expected = writeTextFile(chosen, "draft");
    ASSERT_FALSE(expected.ok);
    desktop.fileAnswers.push_back({DialogAnswer::Accepted, chosen});
    desktop.msgBoxAnswers.assign(c.answers.begin(), c.answers.end());

    switch (c.command) {
        case Command::Save:
            click(form->mnuItemSave);
            break;
        case Command::Close:
            click(form->mnuItemClose);
            break;
        case Command::Open:
            click(form->mnuItemOpen);
            break;
        case Command::SystemFile:
            click(form->mnuitemconsys);
            break;
        case Command::Exit:
            click(form->mnuItemExit);
            break;
        case Command::WindowClose:
            form->Unload();
            break;
    }
    // An unloaded form may be waiting for its deferred deletion. Running that now makes the isNull
    // check below tell whether the window really stayed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_FALSE(form.isNull());
    // The counts match exactly, so no command asks a second time after the failure or reports it
    // twice.
    ASSERT_EQ(desktop.msgBoxes.size(), c.answers.size());
    const ScriptedDesktop::MsgBoxCall& message = desktop.msgBoxes.back();
    EXPECT_EQ(message.title, "Larkspur !");
    EXPECT_EQ(message.buttons, msgbox::OkOnly);
    EXPECT_NE(message.prompt.find(chosen), std::string::npos) << message.prompt;
    EXPECT_NE(message.prompt.find(expected.error), std::string::npos) << message.prompt;
    // Just the Save dialog was shown. For Open this means that its own dialog did not follow the
    // failed save.
    EXPECT_EQ(desktop.fileDialogs.size(), 1u);
    EXPECT_EQ(form->txtFile->Text(), "draft");
    // Nothing was ever loaded or saved, so savedText is still empty and the draft still counts as
    // a change.
    EXPECT_EQ(form->document.savedText, "");
    EXPECT_TRUE(form->mnuItemClose->Enabled());
    EXPECT_TRUE(form->isLoaded());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(programEnds, 0);
    // Exit and WindowClose have to stop before the program ends, and no state file may be left
    // behind by an attempt that was broken off.
    EXPECT_FALSE(readDrive(stateFile).has_value());
}

// Save asks no question, so its one answer is for the failure report. The other five commands ask
// about the changed draft first and need the Yes to get as far as the Save dialog.
INSTANTIATE_TEST_SUITE_P(
    Commands, FailedDialogWriteTest,
    ::testing::Values(
        FailedDialogWriteCase{"Save", Command::Save, {msgbox::Ok}},
        FailedDialogWriteCase{"Close", Command::Close, {msgbox::Yes, msgbox::Ok}},
        FailedDialogWriteCase{"OpenSavingFirst", Command::Open, {msgbox::Yes, msgbox::Ok}},
        FailedDialogWriteCase{
            "SystemFileSavingFirst", Command::SystemFile, {msgbox::Yes, msgbox::Ok}},
        FailedDialogWriteCase{"Exit", Command::Exit, {msgbox::Yes, msgbox::Ok}},
        FailedDialogWriteCase{"WindowClose", Command::WindowClose, {msgbox::Yes, msgbox::Ok}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
