// A document's file changed by another program between its opening and its
// save, and a save in place cut short.
#include <filesystem>
#include <regex>

#include "files/safewrite.h"
#include "outside_changes.h"
#include "penwick_fixture.h"

using namespace penwick;

namespace {

namespace fs = std::filesystem;

using support::ChangeCase;
using support::changedQuestion;
using support::kEdited;
using support::kOpened;
using support::Way;

// Brings the document to its opened state, from which each test lets another program change the
// file.
class PenwickChangedOnDisk : public PenwickTest {
protected:
    // Opens doc.txt, its times set long ago first.
    void openDocument() {
        start();
        writeFile("doc.txt", kOpened);
        // The old time is set before the program opens the file. A later rewrite then gets a
        // clearly different time, even when the test runs within one tick of the file system's
        // clock.
        support::setModified(path("doc.txt"), support::kLongAgo);
        desktop.fileAnswers.push_back({DialogAnswer::Accepted, path("doc.txt")});
        click(form->mnuOpenItem);
        // A failed assertion in a helper leaves the helper only; the calling test goes on.
        ASSERT_EQ(form->txtContent->Text(), kOpened);
    }
};

// Each parameter combines a change to the file, a way to save it, by Save or by Exit, and the
// answer given if the question comes.
class PenwickChangedOnDiskSave : public PenwickChangedOnDisk,
                                 public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(PenwickChangedOnDiskSave, AsksBeforeReplacingAnotherProgramsChanges) {
    const ChangeCase& c = GetParam();
    openDocument();
    form->txtContent->setText(kEdited);
    // The change falls after the opening and before the save. The content is read back straight
    // afterwards, to show later that a No left it as it was.
    c.change.apply(path("doc.txt"));
    const std::optional<std::string> theirs = readFile("doc.txt");
    // Exit with unsaved text first raises an offer to save and then a file dialog, so these
    // answers are queued ahead of the one for the changed file.
    if (c.way == Way::Exit) {
        desktop.msgBoxAnswers.push_back(msgbox::Ok);
        desktop.fileAnswers.push_back({DialogAnswer::Accepted, path("doc.txt")});
    }
    if (c.change.asks) {
        desktop.msgBoxAnswers.push_back(c.answer);
    }

    click(c.way == Way::Save ? form->mnuSaveItem : form->mnuExitItem);
    flushDeletes();

    // Exit adds its own offer to the count: with a change that asks, Exit gives 1 + 1 = 2 messages
    // and Save gives 1; with one that does not, they give 1 and 0.
    const std::size_t offered = c.way == Way::Exit ? 1 : 0;
    ASSERT_EQ(desktop.msgBoxes.size(), offered + (c.change.asks ? 1 : 0));
    if (c.change.asks) {
        EXPECT_EQ(desktop.msgBoxes.back().prompt, changedQuestion(path("doc.txt")));
        EXPECT_EQ(desktop.msgBoxes.back().title, "Penwick");
        EXPECT_EQ(desktop.msgBoxes.back().buttons, msgbox::YesNo);
    }
    // The file is replaced when no question was due or when it was answered Yes. On a No, the
    // other program's content, the edited text and the "Save" tag all stay, and an exit is called
    // off.
    const bool written = !c.change.asks || c.answer == msgbox::Yes;
    if (!written) {
        EXPECT_EQ(readFile("doc.txt"), theirs);
        // A refused exit must leave the form alive, which is checked before its text is read.
        ASSERT_TRUE(form);
        EXPECT_EQ(form->txtContent->Text(), kEdited);
        EXPECT_EQ(form->txtContent->Tag, "Save");
        EXPECT_EQ(programEnds, 0);
        EXPECT_TRUE(form->isVisible());
        return;
    }
    // The save ends the text with a line break of its own, which the edited text does not include.
    EXPECT_EQ(readFile("doc.txt"), std::string(kEdited) + "\r\n");
    if (c.way == Way::Exit) {
        EXPECT_EQ(programEnds, 1);
        return;
    }
    EXPECT_EQ(form->txtContent->Tag, "");
    // What we wrote is what the next save expects to find.
    form->txtContent->setText("[windows]\r\nrun=");
    // The first save may have asked already, so the count is compared with its earlier value and
    // not with zero.
    const std::size_t asked = desktop.msgBoxes.size();
    click(form->mnuSaveItem);
    EXPECT_EQ(desktop.msgBoxes.size(), asked);
    EXPECT_EQ(readFile("doc.txt"), "[windows]\r\nrun=\r\n");
}

// The generator's names become part of the test names, so googletest needs them to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Changes, PenwickChangedOnDiskSave,
                         ::testing::ValuesIn(support::changeCases()),
                         [](const auto& info) { return support::caseName(info.param); });

TEST_F(PenwickChangedOnDisk, CloseAnsweredNoKeepsTheDocument) {
    openDocument();
    form->txtContent->setText(kEdited);
    support::overwrite(path("doc.txt"), support::kTheirs);
    // Ok accepts the offer to save on closing, and No then refuses to replace the changed file.
    // The close must be given up too, with the file name and the Close item as before.
    desktop.msgBoxAnswers = {msgbox::Ok, msgbox::No};
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("doc.txt")}};
    click(form->mnuCloseItem);

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].prompt, changedQuestion(path("doc.txt")));
    EXPECT_EQ(readFile("doc.txt"), support::kTheirs);
    EXPECT_EQ(form->txtContent->Text(), kEdited);
    EXPECT_EQ(form->txtContent->Tag, "Save");
    EXPECT_EQ(form->CommonDialog1.FileName, path("doc.txt"));
    EXPECT_TRUE(form->mnuCloseItem->Enabled());
}

TEST_F(PenwickChangedOnDisk, SaveAsAsksOnlyForTheFileLastReadOrWritten) {
    openDocument();
    form->txtContent->setText(kEdited);
    support::overwrite(path("doc.txt"), support::kTheirs);
    // copy.txt already has content, but the program has neither read nor written it, so saving
    // over it brings no question about a change.
    writeFile("copy.txt", "someone's");

    // Another name asks nothing new, and becomes the file that is watched.
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("copy.txt")}};
    click(form->mnuSaveAsItem);
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(readFile("copy.txt"), std::string(kEdited) + "\r\n");
    support::overwrite(path("copy.txt"), support::kTheirs);
    desktop.msgBoxAnswers = {msgbox::No};
    click(form->mnuSaveItem);
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, changedQuestion(path("copy.txt")));
    EXPECT_EQ(readFile("copy.txt"), support::kTheirs);
    EXPECT_EQ(form->txtContent->Tag, "Save");

    // The file opened first is no longer the document's.
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("doc.txt")}};
    click(form->mnuSaveAsItem);
    // The count stays at 1: doc.txt still holds the other program's text, yet it is replaced
    // without a question because copy.txt took its place.
    EXPECT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(readFile("doc.txt"), std::string(kEdited) + "\r\n");
}

TEST_F(PenwickChangedOnDisk, ARewriteInPlaceCutShortIsNamedWhenTheFileIsOpenedAgain) {
    // Must come before the save, because the name becomes part of the kept copy's file name,
    // matched below as penwick-old.
    files::setProgramName("penwick");
    const std::string old = "[windows]\r\nload=\r\nrun=\r\n";
    start();
    writeFile("win.ini", old);
    // A second link makes the save rewrite the file in place.
    fs::create_hard_link(path("win.ini"), path("win.bak"));
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("win.ini")}};
    click(form->mnuOpenItem);
    form->txtContent->setText("[WINDOWS]");
    {
        // The cut lasts as long as this object, so the block limits it to the one save and the
        // later opening runs normally.
        support::RewriteCutShort cut;
        desktop.msgBoxAnswers = {msgbox::Ok};
        click(form->mnuSaveItem);
    }
    std::string copy;
    // The copy's name ends in six characters that are not known beforehand, so the folder is
    // searched for the pattern.
    for (const auto& entry : fs::directory_iterator(folder.path().toStdString())) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex(R"(\.win\.ini\.penwick-old-[A-Za-z0-9]{6})"))) {
            copy = name;
        }
    }
    ASSERT_FALSE(copy.empty());
    const std::optional<std::string> left = readFile("win.ini");
    // "[WINDOWS]" with its line break is 11 bytes, as long as the old first line. The new text is
    // in place, but the old tail from byte 11 on, "load=" and "run=", has not been cut off.
    ASSERT_EQ(left, "[WINDOWS]\r\n" + old.substr(11));

    desktop.msgBoxAnswers = {msgbox::Ok};
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("win.ini")}};
    click(form->mnuOpenItem);
    files::setProgramName("editor");

    // The first message came from the save that was cut short, the second from opening the file
    // again.
    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].prompt, support::interruptedSaveNotice("win.ini", copy));
    EXPECT_EQ(desktop.msgBoxes[1].title, "Penwick");
    EXPECT_EQ(desktop.msgBoxes[1].buttons, msgbox::OkOnly);
    // Opening shows the file as it was left and restores nothing: both the file and the copy with
    // the old text stay unchanged on disk.
    EXPECT_EQ(form->txtContent->Text(), *left);
    EXPECT_EQ(readFile("win.ini"), left);
    EXPECT_EQ(readFile(copy), old);
}

}  // namespace
