// Open, Close, Save, Save As and the handling of every change of the text.
#include <QFileInfo>
#include <QTest>
#include <filesystem>

#include "files/textfile.h"
#include "penwick_fixture.h"

using namespace penwick;
using namespace files;

namespace {

// The two texts differ only in the capital S of "Select". The table below relies on that to tell a
// form that has just started from one whose document was closed.
constexpr char startStatus[] = "Please Select a text document first.";
constexpr char closedStatus[] = "Please select a text document first.";

}  // namespace

// Each test drives the real form through its menu items and key events, while the scripted desktop
// hands out queued dialog answers and records what was asked. Answers must be queued before the
// click that needs them.
class PenwickDocument : public PenwickTest {
protected:
    // Opened text gets a line end, so a key typed at the end lands on a new line: "one" opened and
    // "x" typed gives "one\r\nx".
    void typeAtEnd(const std::string& keys) {
        form->txtContent->setSelStart(form->txtContent->TextLength());
        type(keys);
    }
    // Goes through key events one at a time, so the form sees each deletion as its own change,
    // including the last one that leaves the text empty.
    void backspaces(int count) {
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(form->txtContent, Qt::Key_Backspace);
        }
    }
};

// Every row starts from a new form and then checks the whole visible state, so a command that
// touches one item too many also fails. The last four columns are the expected Enabled() of Close,
// Save, Save As and Clear.
TEST_F(PenwickDocument, StateAfterEachCommandAndChange) {
    struct Row {
        const char* after;
        std::function<void()> steps;
        std::string text, marker, pathName, status, caption;
        bool close, save, saveAs, clear;
    };
    // pathName is a file of the folder or ""; a status of "@" is the document's path.
    const Row rows[] = {
        {"start", [] {}, "", "", "", startStatus, "Penwick", false, false, false, false},
        {"the first key typed", [&] { type("a"); },  //
         "a", "Save", "", startStatus, "Penwick", false, false, true, true},
        {"a change with a path known",
         [&] {
             openFile("doc.txt", "old");
             typeAtEnd("x");
         },
         "old\r\nx", "Save", "doc.txt", "@", "Penwick", true, true, true, true},
        {"a new text deleted by hand",
         [&] {
             // The first key sets the marker and turns on Save As and Clear; the deletion that
             // empties the text takes all of that back.
             type("ab");
             backspaces(2);
         },
         "", "", "", startStatus, "Penwick", false, false, false, false},
        {"an opened text deleted by hand",
         [&] {
             openFile("doc.txt", "ab");
             // Three positions cover the whole text: "a", "b" and the line end that Open added,
             // which counts as one. A single Backspace then empties it, yet the path and Close
             // stay.
             select(0, 3);
             backspaces(1);
         },
         "", "", "doc.txt", "@", "Penwick", true, false, false, false},
        {"Open, file read", [&] { openFile("doc.txt", "one\r\ntwo"); },  //
         "one\r\ntwo\r\n", "", "doc.txt", "@", "Penwick", true, true, true, true},
        {"Open while the marker is Save",
         [&] {
             // No message box answer is queued here: Open replaces unsaved text without asking,
             // unlike Close.
             type("unsaved");
             openFile("doc.txt", "one");
         },
         "one\r\n", "", "doc.txt", "@", "Penwick", true, true, true, true},
        {"Open of an empty file", [&] { openFile("empty.txt", ""); },  //
         "", "", "empty.txt", "@", "Penwick", true, true, true, false},
        {"Open, reading failed",
         [&] {
             openFile("doc.txt", "one");
             typeAtEnd("x");
             // The dialog accepts missing.txt, but the path expected afterwards is still doc.txt,
             // along with the old text and its marker. Only the status shows the failure.
             desktop.fileAnswers.push_back({DialogAnswer::Accepted, path("missing.txt")});
             desktop.msgBoxAnswers.push_back(msgbox::Ok);
             click(form->mnuOpenItem);
         },
         "one\r\nx", "Save", "doc.txt", "Error", "Penwick", true, true, true, true},
        {"Save",
         [&] {
             openFile("doc.txt", "one");
             typeAtEnd("x");
             click(form->mnuSaveItem);
         },
         "one\r\nx", "", "doc.txt", "@", "Penwick", true, true, true, true},
        {"Save As, a name chosen",
         [&] {
             type("a");
             // Save As takes over the new path but leaves the marker, the status and the disabled
             // Save and Close as they were.
             desktop.fileAnswers.push_back({DialogAnswer::Accepted, path("new.txt")});
             click(form->mnuSaveAsItem);
         },
         "a", "Save", "new.txt", startStatus, "Penwick", false, false, true, true},
        {"Close, text was not empty, prompt answered Cancel",
         [&] {
             openFile("doc.txt", "one");
             typeAtEnd("x");
             // Cancel at this prompt does not stop the Close: it declines the saving, and the
             // document goes all the same.
             desktop.msgBoxAnswers.push_back(msgbox::Cancel);
             click(form->mnuCloseItem);
         },
         "", "", "", closedStatus, "Scrivlet", false, false, false, false},
        {"Close, text already empty",
         [&] {
             // The text is empty before and after this Close, so there is no change to turn Save
             // and Save As off. They stay on as Open left them, unlike in the row above.
             openFile("empty.txt", "");
             click(form->mnuCloseItem);
         },
         "", "", "", closedStatus, "Scrivlet", false, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.after);
        // The old form has to be gone, with its pending deletions carried out, before start()
        // makes the next one. The desktop is not replaced and carries its queues from row to row.
        delete form.data();
        flushDeletes();
        start();
        row.steps();

        const std::string expectedPath = row.pathName.empty() ? "" : path(row.pathName);
        EXPECT_EQ(form->txtContent->Text(), row.text);
        EXPECT_EQ(form->txtContent->Tag, row.marker);
        EXPECT_EQ(form->CommonDialog1.FileName, expectedPath);
        EXPECT_EQ(form->StatusDisplay->Caption(), row.status == "@" ? expectedPath : row.status);
        EXPECT_EQ(form->Caption(), row.caption);
        EXPECT_EQ(form->mnuCloseItem->Enabled(), row.close);
        EXPECT_EQ(form->mnuSaveItem->Enabled(), row.save);
        EXPECT_EQ(form->mnuSaveAsItem->Enabled(), row.saveAs);
        EXPECT_EQ(form->mnuClearItem->Enabled(), row.clear);
        // An answer left over means a dialog the row counted on never came. It would also be
        // handed to a dialog of the next row.
        EXPECT_TRUE(desktop.allAnswersUsed());
    }
}

// The second Open is the one examined, because only then is there a current path to offer.
TEST_F(PenwickDocument, OpenShowsTheOpenFilterAndOffersTheCurrentPath) {
    start();
    openFile("doc.txt", "one");
    openFile("two.txt", "two");

    ASSERT_EQ(desktop.fileDialogs.size(), 2u);
    EXPECT_FALSE(desktop.fileDialogs[1].save);
    EXPECT_EQ(desktop.fileDialogs[1].request.filter, openFilter);
    EXPECT_EQ(desktop.fileDialogs[1].request.initialName, path("doc.txt"));
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
}

TEST_F(PenwickDocument, SaveWithoutAChangeAddsOneLineEndAndChangesNothingVisible) {
    start();
    openFile("doc.txt", "one\r\ntwo");
    click(form->mnuSaveItem);

    // Two line ends come from two steps: Open adds one to "two" on screen, and Save writes the
    // screen text plus one more.
    EXPECT_EQ(readFile("doc.txt"), "one\r\ntwo\r\n\r\n");
    EXPECT_EQ(form->StatusDisplay->Caption(), path("doc.txt"));
    // The one dialog is that of Open; Save with a known path asks for nothing.
    EXPECT_EQ(desktop.fileDialogs.size(), 1u);
}

TEST_F(PenwickDocument, SaveAsWritesButKeepsTheMarkerSoCloseStillPrompts) {
    start();
    type("new text");
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("new.txt")}};
    click(form->mnuSaveAsItem);

    EXPECT_EQ(readFile("new.txt"), "new text\r\n");
    EXPECT_EQ(desktop.fileDialogs[0].request.filter, openFilter);
    EXPECT_EQ(form->txtContent->Tag, "Save");
    EXPECT_FALSE(form->mnuSaveItem->Enabled());
    // Save is updated by a change of the text, not by Save As itself. The next key finds a path
    // and turns it on.
    type("!");
    EXPECT_TRUE(form->mnuSaveItem->Enabled());
}

TEST_F(PenwickDocument, CancelledDialogsKeepThePathAndWriteNothing) {
    start();
    openFile("doc.txt", "one");
    typeAtEnd("x");
    // Answers are taken in order, the first by Open and the second by Save As.
    desktop.fileAnswers = {{DialogAnswer::Cancelled, ""}, {DialogAnswer::Cancelled, ""}};
    click(form->mnuOpenItem);
    click(form->mnuSaveAsItem);

    EXPECT_EQ(form->CommonDialog1.FileName, path("doc.txt"));
    EXPECT_EQ(form->txtContent->Text(), "one\r\nx");
    EXPECT_EQ(form->txtContent->Tag, "Save");
    // The file still has its original bytes, without the line end that Open added on screen.
    EXPECT_EQ(readFile("doc.txt"), "one");
}

TEST_F(PenwickDocument, CloseAnsweredCancelDiscardsTheText) {
    start();
    openFile("doc.txt", "one");
    typeAtEnd("x");
    desktop.msgBoxAnswers = {msgbox::Cancel};
    click(form->mnuCloseItem);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "The document is not saved, save now?");
    EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::OkCancel);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Penwick");
    // Only the dialog of Open is on record, so Cancel led to no save dialog.
    EXPECT_EQ(desktop.fileDialogs.size(), 1u);
    EXPECT_EQ(readFile("doc.txt"), "one");
}

// Close asks for a name even though the path is known, offering doc.txt as the initial name. It
// uses closeSaveFilter, where Save As uses openFilter.
TEST_F(PenwickDocument, CloseAnsweredOkWritesToTheChosenNameThenResets) {
    start();
    openFile("doc.txt", "one");
    typeAtEnd("x");
    desktop.msgBoxAnswers = {msgbox::Ok};
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("kept.txt")}};
    click(form->mnuCloseItem);

    ASSERT_EQ(desktop.fileDialogs.size(), 2u);
    EXPECT_TRUE(desktop.fileDialogs[1].save);
    EXPECT_EQ(desktop.fileDialogs[1].request.filter, closeSaveFilter);
    EXPECT_EQ(desktop.fileDialogs[1].request.initialName, path("doc.txt"));
    EXPECT_EQ(readFile("kept.txt"), "one\r\nx\r\n");
    EXPECT_EQ(form->txtContent->Text(), "");
    EXPECT_EQ(form->CommonDialog1.FileName, "");
}

TEST_F(PenwickDocument, SaveWithNoPathWorksAsSaveAs) {
    start();
    // Opening an empty file and closing it leaves Save enabled with no path, the state this test
    // needs.
    openFile("empty.txt", "");
    click(form->mnuCloseItem);
    ASSERT_TRUE(form->mnuSaveItem->Enabled());
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("named.txt")}};
    click(form->mnuSaveItem);

    ASSERT_EQ(desktop.fileDialogs.size(), 2u);
    EXPECT_TRUE(desktop.fileDialogs[1].save);
    // An empty text is still written with the one line end that saving adds.
    EXPECT_EQ(readFile("named.txt"), "\r\n");
    EXPECT_EQ(form->CommonDialog1.FileName, path("named.txt"));
}

TEST_F(PenwickDocument, FailedOpenNamesTheFileAndKeepsThePreviousDocument) {
    const struct {
        const char* what;
        std::string name;
        bool folder;
    } cases[] = {
        {"missing", "missing.txt", false},
        {"a folder", "folder.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delete form.data();
        flushDeletes();
        // The desktop outlives the form, so the box of the first case would otherwise still be at
        // index 0 and spoil the count in the second.
        desktop.msgBoxes.clear();
        start();
        openFile("doc.txt", "one");
        typeAtEnd("x");
        if (c.folder) {
            blockWrites(c.name);
        }
        desktop.fileAnswers = {{DialogAnswer::Accepted, path(c.name)}};
        desktop.msgBoxAnswers = {msgbox::Ok};
        click(form->mnuOpenItem);

        ASSERT_EQ(desktop.msgBoxes.size(), 1u);
        EXPECT_EQ(desktop.msgBoxes[0].title, "Error");
        EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::OkOnly);
        EXPECT_NE(desktop.msgBoxes[0].prompt.find(path(c.name)), std::string::npos);
        EXPECT_EQ(form->StatusDisplay->Caption(), "Error");
        EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);

        // Save then writes the text on screen to its own file, not to the one that failed.
        click(form->mnuSaveItem);
        // This shows that the failed name did not stay behind as the current path, where Save
        // would have written to it.
        EXPECT_EQ(readFile("doc.txt"), "one\r\nx\r\n");
        EXPECT_FALSE(QFileInfo(QString::fromStdString(path(c.name))).isFile());
    }
}

TEST_F(PenwickDocument, FailedSaveNamesTheFileAndKeepsTheMarker) {
    start();
    openFile("doc.txt", "one");
    typeAtEnd("x");
    // Blocked only after Open has read the file, so that Save is the step that fails.
    blockWrites("doc.txt");
    desktop.msgBoxAnswers = {msgbox::Ok};
    click(form->mnuSaveItem);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Error");
    EXPECT_NE(desktop.msgBoxes[0].prompt.find(path("doc.txt")), std::string::npos);
    EXPECT_EQ(form->txtContent->Tag, "Save");
}

TEST_F(PenwickDocument, FailedWriteInCloseKeepsTheDocument) {
    start();
    openFile("doc.txt", "one");
    typeAtEnd("x");
    // The folder "missing" does not exist, so the write cannot succeed. The first Ok answers the
    // prompt to save, the second dismisses the error.
    const std::string target = path("missing/doc.txt");
    desktop.msgBoxAnswers = {msgbox::Ok, msgbox::Ok};
    desktop.fileAnswers = {{DialogAnswer::Accepted, target}};
    click(form->mnuCloseItem);

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].title, "Error");
    EXPECT_NE(desktop.msgBoxes[1].prompt.find(target), std::string::npos);
    EXPECT_EQ(form->txtContent->Text(), "one\r\nx");
    EXPECT_EQ(form->txtContent->Tag, "Save");
    EXPECT_EQ(form->CommonDialog1.FileName, path("doc.txt"));
    // Unlike a failed Open, which leaves "Error" in the status, a failed write in Close leaves the
    // path there.
    EXPECT_EQ(form->StatusDisplay->Caption(), path("doc.txt"));
    EXPECT_TRUE(form->mnuCloseItem->Enabled());
}

TEST_F(PenwickDocument, FileTooLargeGivesTheMemoryMessage) {
    start();
    openFile("doc.txt", "one");
    // resize_file needs an existing file, so an empty one is made first and then stretched to one
    // byte over the limit.
    writeFile("huge.txt", "");
    // Sparse: refused by its size before anything is read.
    std::filesystem::resize_file(path("huge.txt"), kMaxTextFileSize + 1);
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("huge.txt")}};
    desktop.msgBoxAnswers = {msgbox::Ok};
    click(form->mnuOpenItem);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "The specific file is too large to fit in memory.");
    EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::OkOnly);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Error");
    EXPECT_EQ(form->StatusDisplay->Caption(), "Error");
    EXPECT_EQ(form->txtContent->Text(), "one\r\n");
    EXPECT_EQ(form->CommonDialog1.FileName, path("doc.txt"));
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
}
