// Selection tracking, Copy, Cut, Paste, Clear and Insert Date/Time.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <functional>

#include "penwick_fixture.h"
#include "textview_probe.h"

using namespace penwick;

// Selections are made by key or by select(), and moveMouse() then lets the form notice them. Tests
// that click Cut or Copy need that movement first, since the items do not follow the selection by
// themselves.
class PenwickEdit : public PenwickTest {
protected:
    // A real mouse movement over the text box.
    void moveMouse(QPointF at = QPointF(5, 5), Qt::MouseButtons held = Qt::NoButton) {
        // The viewport is the part of a scrolling text widget that receives mouse events.
        // sendEvent delivers at once, so the form has reacted when moveMouse() returns.
        QWidget* viewport = form->txtContent->viewport();
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, held,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    // Also checks that both items agree, so one result can stand for the two.
    bool cutAndCopyEnabled() const {
        EXPECT_EQ(form->mnuCutItem->Enabled(), form->mnuCopyItem->Enabled());
        return form->mnuCutItem->Enabled();
    }
};

TEST_F(PenwickEdit, OnlyTheMouseTurnsCutAndCopyOnAndOff) {
    start();
    type("abc");
    // Shift+Left selects "c" by keyboard alone, which leaves Cut and Copy off until the mouse
    // moves. The reverse holds below: Right drops the selection, but they stay on until the next
    // movement.
    QTest::keyClick(form->txtContent, Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_EQ(form->txtContent->SelLength(), 1);
    EXPECT_FALSE(cutAndCopyEnabled());

    moveMouse();
    EXPECT_TRUE(cutAndCopyEnabled());

    QTest::keyClick(form->txtContent, Qt::Key_Right);
    ASSERT_EQ(form->txtContent->SelLength(), 0);
    EXPECT_TRUE(cutAndCopyEnabled());

    moveMouse();
    EXPECT_FALSE(cutAndCopyEnabled());
}

TEST_F(PenwickEdit, DraggingASelectionEnablesCutAndCopyDuringTheDrag) {
    start();
    type("hello world");
    QWidget* viewport = form->txtContent->viewport();
    // The height is taken from the caret's rectangle, so the press falls on the line of text
    // whatever the font.
    const int middle =
        form->txtContent->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().y();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(1, middle));
    moveMouse(QPointF(40, middle), Qt::LeftButton);

    EXPECT_GT(form->txtContent->SelLength(), 0);
    EXPECT_TRUE(cutAndCopyEnabled());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(40, middle));
}

TEST_F(PenwickEdit, CopyPutsTheSelectionOnTheClipboardAndLeavesTheText) {
    start();
    openFile("doc.txt", "hello world");
    select(6, 5);
    moveMouse();
    click(form->mnuCopyItem);

    EXPECT_EQ(desktop.clipboard, "world");
    EXPECT_EQ(form->txtContent->Text(), "hello world\r\n");
    EXPECT_EQ(form->txtContent->SelLength(), 0);
    // Collapsed onto its start.
    EXPECT_EQ(form->txtContent->SelStart(), 6);
    // No mouse movement follows the click, so Copy itself has turned the items off.
    EXPECT_FALSE(cutAndCopyEnabled());
    EXPECT_EQ(form->txtContent->Tag, "");
}

// A stray byte makes the file Windows-1252; "\xC3\xA9" then shows as two
// characters, and must come back as those two bytes after a copy and paste.
TEST_F(PenwickEdit, CopyAndPasteKeepTheBytesOfAWindows1252Document) {
    start();
    openFile("doc.txt", "\xC3\xA9 \xE9");
    select(0, 2);
    moveMouse();
    click(form->mnuCopyItem);
    // Position 5 is the very end: four characters, since the two bytes of "\xC3\xA9" count
    // separately here, and one line end.
    select(5, 0);
    click(form->mnuPasteItem);

    EXPECT_EQ(form->txtContent->Text(), "\xC3\xA9 \xE9\r\n\xC3\xA9");
}

TEST_F(PenwickEdit, CutMovesTheSelectionToTheClipboard) {
    start();
    type("hello world");
    select(5, 6);
    moveMouse();
    click(form->mnuCutItem);

    EXPECT_EQ(desktop.clipboard, " world");
    EXPECT_EQ(form->txtContent->Text(), "hello");
    EXPECT_FALSE(cutAndCopyEnabled());
    EXPECT_EQ(form->txtContent->Tag, "Save");
}

// Cutting everything ends like deleting everything by hand: no marker, and nothing left to save or
// clear.
TEST_F(PenwickEdit, CutOfTheWholeTextClearsTheMarker) {
    start();
    type("abc");
    select(0, 3);
    moveMouse();
    click(form->mnuCutItem);

    EXPECT_EQ(desktop.clipboard, "abc");
    EXPECT_EQ(form->txtContent->Text(), "");
    EXPECT_EQ(form->txtContent->Tag, "");
    EXPECT_FALSE(form->mnuSaveItem->Enabled());
    EXPECT_FALSE(form->mnuSaveAsItem->Enabled());
    EXPECT_FALSE(form->mnuClearItem->Enabled());
}

TEST_F(PenwickEdit, PasteInsertsLinesUnchanged) {
    start();
    type("AB");
    // The caret stands between "A" and "B", so the result shows that the pasted line ends are kept
    // and none is added.
    select(1, 0);
    desktop.clipboardSetText({"one\r\ntwo\r\n"});
    click(form->mnuPasteItem);

    EXPECT_EQ(form->txtContent->Text(), "Aone\r\ntwo\r\nB");
    EXPECT_EQ(desktop.clipboard, "one\r\ntwo\r\n");
    EXPECT_EQ(form->txtContent->Tag, "Save");
}

// Pasting replaces the selection even when there is nothing to insert: "ell" goes and "ho" is
// left.
TEST_F(PenwickEdit, PasteOfAnEmptyClipboardDeletesTheSelection) {
    start();
    type("hello");
    select(1, 3);
    desktop.clipboardClear();
    click(form->mnuPasteItem);

    EXPECT_EQ(form->txtContent->Text(), "ho");
}

TEST_F(PenwickEdit, ClearDiscardsUnsavedChangesAndKeepsThePath) {
    start();
    openFile("doc.txt", "one");
    type("x");
    click(form->mnuClearItem);

    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(form->txtContent->Text(), "");
    EXPECT_EQ(form->txtContent->Tag, "");
    EXPECT_FALSE(form->mnuSaveItem->Enabled());
    EXPECT_FALSE(form->mnuSaveAsItem->Enabled());
    EXPECT_FALSE(form->mnuClearItem->Enabled());
    // Close stays on because the path survives Clear. The same path lets the later Save write to
    // doc.txt without a dialog.
    EXPECT_TRUE(form->mnuCloseItem->Enabled());
    EXPECT_EQ(form->StatusDisplay->Caption(), "Cleared");
    EXPECT_EQ(form->CommonDialog1.FileName, path("doc.txt"));

    type("new");
    ASSERT_TRUE(form->mnuSaveItem->Enabled());
    click(form->mnuSaveItem);
    EXPECT_EQ(readFile("doc.txt"), "new\r\n");
}

TEST_F(PenwickEdit, StampFormat) {
    // The cases cover the padding: day and time to two digits, the year to four (999 becomes
    // 0999), and midnight as 00 on a 24-hour clock.
    const struct {
        DateTime clock;
        std::string stamp;
    } cases[] = {
        {{2024, 3, 7, 21, 5, 3}, "March 07, 2024/21:05:03\r\n"},
        {{2025, 1, 9, 9, 5, 3}, "January 09, 2025/09:05:03\r\n"},
        {{2023, 12, 31, 0, 0, 0}, "December 31, 2023/00:00:00\r\n"},
        {{999, 10, 10, 13, 59, 59}, "October 10, 0999/13:59:59\r\n"},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Stamps go in front of the text, so without this the previous one would still follow.
        form->txtContent->setText("");
        desktop.clock = c.clock;
        click(form->mnuDateItem);
        EXPECT_EQ(form->txtContent->Text(), c.stamp);
    }
}

TEST_F(PenwickEdit, StampGoesInFrontOfTheWholeTextWithTheCaretAfterIt) {
    start();
    openFile("doc.txt", "");
    std::string longText;
    for (int i = 0; i < 2000; ++i) {
        longText += "line " + std::to_string(i) + "\r\n";
    }
    form->txtContent->setText(longText);
    // The caret at the very end, with the last line selected: the selection stays in the text.
    const int end = form->txtContent->TextLength();
    select(end - 10, 10);
    desktop.months[2] = "Mars";
    click(form->mnuDateItem);

    const std::string stamp = "Mars 07, 2024/21:05:03\r\n";
    EXPECT_EQ(form->txtContent->Text(), stamp + longText);
    // The line end is one character of the text box.
    EXPECT_EQ(form->txtContent->SelStart(), static_cast<int>(stamp.size()) - 1);
    EXPECT_EQ(form->txtContent->Tag, "Save");
    EXPECT_TRUE(form->mnuSaveItem->Enabled());
}

TEST_F(PenwickEdit, StampIsSpeltAsTheRegionalSettingsSayInAWindows1252Document) {
    start();
    // "café" in Windows-1252: not UTF-8, so the document shows and keeps that encoding.
    openFile("doc.txt", "caf\xe9");
    // The month comes in UTF-8 as two bytes and must be stored as the single byte E4. Both the
    // characters shown and the bytes kept are checked below.
    desktop.months[2] = "M\xc3\xa4rz";
    click(form->mnuDateItem);

    EXPECT_TRUE(toolkit::TextViewProbe::shownText(*form->txtContent)
                    .startsWith(QStringLiteral("M\u00e4rz 07, 2024/")))
        << toolkit::TextViewProbe::shownText(*form->txtContent).toStdString();
    EXPECT_EQ(form->txtContent->Text(), "M\xe4rz 07, 2024/21:05:03\r\ncaf\xe9\r\n");
}

// An edit that the document's Windows-1252 cannot hold asks first: the file is
// saved in one encoding or the other, never in a mix of both.
TEST_F(PenwickEdit, AnEditWindows1252CannotHoldAsksToConvertTheDocument) {
    struct Edit {
        const char* name;
        std::function<void()> run;
        std::string quoted;
        std::string inserted;  // at the start, in UTF-8
    };
    const Edit edits[] = {
        {"typing",
         [&] {
             // The character travels as the text of the event, so no key code for it is needed.
             QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                           QStringLiteral("\u65E5"));
             QApplication::sendEvent(form->txtContent, &key);
         },
         "\xE6\x97\xA5", "\xE6\x97\xA5"},
        {"paste",
         [&] {
             desktop.clipboardSetText({"\xC5\x91", "UTF-8"});
             click(form->mnuPasteItem);
         },
         "\xC5\x91", "\xC5\x91"},
        {"date stamp",
         [&] {
             // The literal is split because "e" is a hexadecimal digit and would otherwise be read
             // as part of the escape before it.
             desktop.months[2] =
                 "b\xC5\x99"
                 "ezen";
             click(form->mnuDateItem);
         },
         "\xC5\x99",
         "b\xC5\x99"
         "ezen 07, 2024/21:05:03\r\n"},
    };
    start();
    for (const Edit& edit : edits) {
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(std::string(edit.name) + (yes ? ", yes" : ", no"));
            // All six rounds share one form. Writing and opening the file again brings back a
            // Windows-1252 document, even after a round that converted it.
            openFile("doc.txt", "caf\xE9");
            select(0, 0);
            desktop.msgBoxes.clear();
            desktop.msgBoxAnswers = {yes ? msgbox::Yes : msgbox::No};
            edit.run();

            ASSERT_EQ(desktop.msgBoxes.size(), 1u);
            EXPECT_EQ(desktop.msgBoxes[0].prompt,
                      "This document uses the Windows-1252 character set, which has no \u201C" +
                          edit.quoted + "\u201D. Convert the document to UTF-8?");
            EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::YesNo);
            EXPECT_EQ(desktop.msgBoxes[0].title, "Penwick");
            if (yes) {
                // Converting covers the text already there too: its E9 becomes C3 A9.
                EXPECT_EQ(form->txtContent->Text(), edit.inserted + "caf\xC3\xA9\r\n");
            } else {
                EXPECT_EQ(form->txtContent->Text(), "caf\xE9\r\n");
                // A refused edit leaves no trace, so the document does not count as changed.
                EXPECT_EQ(form->txtContent->Tag, "");
                type("x");  // the document stays as it was
            }
            click(form->mnuSaveItem);
            // One line end was added by Open and the other by Save. After No, the "x" typed at the
            // start is saved in front of the unchanged E9.
            EXPECT_EQ(readFile("doc.txt"),
                      yes ? edit.inserted + "caf\xC3\xA9\r\n\r\n" : "xcaf\xE9\r\n\r\n");
        }
    }
}
