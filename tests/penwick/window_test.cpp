// The editor window as designed, and its menu keys on the real window.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "penwick_fixture.h"
#include "textview_probe.h"

using namespace penwick;

class PenwickWindow : public PenwickTest {
protected:
    void SetUp() override {
        PenwickTest::SetUp();
        start();
        // Qt gives keyboard focus only within the active window, and press() insists on the text
        // box having it.
        QApplication::setActiveWindow(form);
        form->txtContent->setFocus();
    }
    // Sends the key to the text box rather than to the menu, so a test also shows that the box
    // does not keep a menu key for itself. Only the first combination of `keys` is sent.
    void press(const QKeySequence& keys) {
        ASSERT_EQ(QApplication::focusWidget(), form->txtContent);
        const QKeyCombination key = keys[0];
        QTest::keyClick(form->txtContent, key.key(), key.keyboardModifiers());
    }
};

TEST_F(PenwickWindow, DesignedControlsAndDialogControl) {
    EXPECT_EQ(form->Caption(), "Penwick");
    EXPECT_EQ(form->StatusDisplay->Caption(), "Please Select a text document first.");
    EXPECT_EQ(form->txtContent->Text(), "");
    EXPECT_EQ(form->txtContent->Tag, "");
    EXPECT_EQ(form->txtContent->BackColor(), 0x00FFFFFF);
    EXPECT_EQ(form->txtContent->accessibleName(), "Document");
    // Long lines run on past the edge instead of being wrapped.
    EXPECT_FALSE(toolkit::TextViewProbe::wrapsLines(*form->txtContent));
    EXPECT_EQ(form->CommonDialog1.FileName, "");
    EXPECT_EQ(form->CommonDialog1.Filter, "");
    EXPECT_EQ(form->CommonDialog1.Flags, 0);
    EXPECT_FALSE(form->CommonDialog1.CancelError);
    // The text box overlaps the status line by one pixel (15 twips).
    EXPECT_EQ(form->txtContent->geometry().top(), form->StatusDisplay->geometry().bottom());
}

// The table is in menu order and each entry is compared by its address, so a moved item fails as
// well as a changed one. Close, Save, Save As, Cut, Copy and Clear start disabled, as there is no
// document or selection yet.
TEST_F(PenwickWindow, MenuBarAsDesigned) {
    const struct {
        MenuItem* item;
        const char* caption;
        QKeySequence shortcut;
        bool enabled;
    } items[] = {
        {form->mnuFile, "File", {}, true},
        {form->mnuOpenItem, "&Open", QKeySequence(Qt::CTRL | Qt::Key_O), true},
        {form->mnuCloseItem, "&Close", QKeySequence(Qt::ALT | Qt::Key_Backspace), false},
        {form->mnuSaveItem, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S), false},
        {form->mnuSaveAsItem, "Save &As...", QKeySequence(Qt::CTRL | Qt::Key_A), false},
        {form->mnuPrintItem, "&Print", QKeySequence(Qt::CTRL | Qt::Key_P), true},
        {form->mnuExitItem, "E&xit", QKeySequence(Qt::CTRL | Qt::Key_X), true},
        {form->mnuEdit, "Edit", {}, true},
        {form->mnuCutItem, "C&ut", QKeySequence(Qt::CTRL | Qt::Key_U), false},
        {form->mnuCopyItem, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), false},
        {form->mnuPasteItem, "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), true},
        {form->mnuClearItem, "C&lear", QKeySequence(Qt::CTRL | Qt::Key_L), false},
        {form->mnuFontItem, "Choo&se Font...", QKeySequence(Qt::Key_F2), true},
        {form->mnuFontColorItem, "Font Color...", QKeySequence(Qt::Key_F3), true},
        {form->mnuDateItem, "&Insert Date/Time", QKeySequence(Qt::CTRL | Qt::Key_I), true},
        {form->mnuAbout, "About", {}, true},
        {form->mnuAboutItem, "&About Penwick...", QKeySequence(Qt::Key_F5), true},
    };
    // Stops the test when the counts differ, because the loop indexes both lists with the same
    // number.
    ASSERT_EQ(form->menuItems().size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(items[i].caption);
        EXPECT_EQ(form->menuItems()[i], items[i].item);
        EXPECT_EQ(items[i].item->Caption(), items[i].caption);
        EXPECT_EQ(items[i].item->Shortcut(), items[i].shortcut);
        EXPECT_EQ(items[i].item->Enabled(), items[i].enabled);
    }
}

TEST_F(PenwickWindow, CtrlXWithTextSelectedExitsInsteadOfCutting) {
    // Empties the real clipboard, so that text left there by something else cannot be taken for a
    // cut.
    QApplication::clipboard()->clear();
    type("keep me");
    select(0, 4);
    std::string textAtPrompt;
    // Takes the text while the question is open, since the window is unloaded once it is answered.
    // A cut before the exit would show here as " me".
    desktop.onMsgBox = [&](const ScriptedDesktop::MsgBoxCall&) {
        textAtPrompt = form->txtContent->Text();
    };
    desktop.msgBoxAnswers = {msgbox::Cancel};
    press(QKeySequence(Qt::CTRL | Qt::Key_X));

    EXPECT_EQ(textAtPrompt, "keep me");
    EXPECT_EQ(programEnds, 1);
    // Both clipboards are checked: the scripted one that the menu items use, and the system's,
    // which the text box's own cut would fill.
    EXPECT_EQ(desktop.clipboard, "");
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
}

// The steps build on each other: "hello" loses its "h" to Cut, Paste puts "P" in front of "ello",
// and the date goes before "Pello". Changing one step changes the text expected by those after it.
TEST_F(PenwickWindow, MenuKeysWorkWhileTheTextBoxHasTheFocus) {
    type("hello");
    select(0, 5);
    // Cut and Copy are on only after the mouse moved over a selection.
    emit form->txtContent->MouseMove();
    press(QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(desktop.clipboard, "hello");
    // Copying also drops the selection, so the next step has to select again.
    EXPECT_EQ(form->txtContent->SelLength(), 0);

    select(0, 1);
    emit form->txtContent->MouseMove();
    press(QKeySequence(Qt::CTRL | Qt::Key_U));
    EXPECT_EQ(form->txtContent->Text(), "ello");

    desktop.clipboardSetText({"P"});
    // Puts the caret at the start with nothing selected, so that Paste inserts and replaces
    // nothing.
    select(0, 0);
    press(QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(form->txtContent->Text(), "Pello");

    press(QKeySequence(Qt::CTRL | Qt::Key_I));
    EXPECT_EQ(form->txtContent->Text(), "March 07, 2024/21:05:03\r\nPello");

    // Print, font and colour are cancelled, so the text stays as it is, and the count of dialogs
    // alone shows that the key arrived.
    desktop.printAnswers = {DialogAnswer::Cancelled};
    press(QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(desktop.printDialogs, 1);

    desktop.fontAnswers = {{DialogAnswer::Cancelled, {}}};
    press(QKeySequence(Qt::Key_F2));
    EXPECT_EQ(desktop.fontDialogs, 1);

    desktop.colorAnswers = {{DialogAnswer::Cancelled, 0}};
    press(QKeySequence(Qt::Key_F3));
    EXPECT_EQ(desktop.colorDialogs, 1);

    press(QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(form->txtContent->Text(), "");
    EXPECT_EQ(form->StatusDisplay->Caption(), "Cleared");

    press(QKeySequence(Qt::Key_F5));
    // About comes last because its window may take the focus that press() needs.
    EXPECT_NE(form->aboutWindow(), nullptr);
}

TEST_F(PenwickWindow, FileMenuKeysWorkWhileTheTextBoxHasTheFocus) {
    writeFile("doc.txt", "one");
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("doc.txt")}};
    press(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Opening puts a line break after the last line even when the file has none, and saving adds
    // another. So "one" is shown as "one\r\n" and written to the copy as "one\r\n\r\n".
    EXPECT_EQ(form->txtContent->Text(), "one\r\n");

    desktop.fileAnswers = {{DialogAnswer::Accepted, path("copy.txt")}};
    press(QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(readFile("copy.txt"), "one\r\n\r\n");

    type("x");
    press(QKeySequence(Qt::CTRL | Qt::Key_S));
    // An empty Tag means nothing is unsaved, which lets the Close key below go through without a
    // question.
    EXPECT_EQ(form->txtContent->Tag, "");

    press(QKeySequence(Qt::ALT | Qt::Key_Backspace));
    EXPECT_EQ(form->txtContent->Text(), "");
    EXPECT_EQ(form->Caption(), "Scrivlet");
}

// Typing alone does not enable Save or Close; they are still off because no file was opened.
TEST_F(PenwickWindow, KeysOfDisabledItemsDoNothing) {
    type("abc");
    select(0, 3);
    // Cut is still off: the selection was not made with the mouse.
    press(QKeySequence(Qt::CTRL | Qt::Key_U));
    press(QKeySequence(Qt::CTRL | Qt::Key_S));
    press(QKeySequence(Qt::ALT | Qt::Key_Backspace));

    // With all the text selected, this also shows that the box itself does not delete on
    // Alt+Backspace or on Ctrl+U.
    EXPECT_EQ(form->txtContent->Text(), "abc");
    EXPECT_EQ(desktop.clipboard, "");
    EXPECT_TRUE(desktop.fileDialogs.empty());
}
