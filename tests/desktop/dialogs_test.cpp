/*
 * Checks the desktop seam against real Qt dialogs, then the dialog control's rules against
 * scripted answers. A Qt dialog blocks its caller, so each test first arms answerModal with a
 * callback, then makes the call, and afterwards compares what the callback copied out with what
 * the call returned. The CommonDialog tests need no windows: they queue answers in a
 * ScriptedDesktop, call the Show methods and read back the properties and the recorded requests.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>

#include "desktop/qtdesktop.h"
#include "modal_responder.h"
#include "scripted_desktop.h"
#include "toolkit/commondialog.h"
#include "toolkit/controls.h"

using namespace toolkit;
using namespace desktop;

namespace {

// The object name is that of the line edit in Qt's own widget dialog. A native platform dialog has
// no such child, and the callers use the result without a null check.
QLineEdit* nameField(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void typeNameAndAccept(QFileDialog* dialog, const QString& name) {
    nameField(dialog)->setText(name);
    // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual, so
    // the file dialog's own checks, such as the overwrite question, still run.
    static_cast<QDialog*>(dialog)->accept();
}

struct MsgBoxCase {
    int buttons;
    QMessageBox::StandardButton press;  // NoButton: Esc
    int answer;
};

}  // namespace

TEST(QtDesktopTest, MessageBoxButtonsAndAnswers) {
    // Esc has to give the declining answer of whichever set is shown: Cancel for OkCancel, and No
    // for YesNo, which has no Cancel button.
    const MsgBoxCase cases[] = {
        {msgbox::OkOnly, QMessageBox::Ok, msgbox::Ok},
        {msgbox::OkCancel, QMessageBox::Ok, msgbox::Ok},
        {msgbox::OkCancel, QMessageBox::Cancel, msgbox::Cancel},
        {msgbox::OkCancel, QMessageBox::NoButton, msgbox::Cancel},
        {msgbox::YesNo, QMessageBox::Yes, msgbox::Yes},
        {msgbox::YesNo, QMessageBox::No, msgbox::No},
        {msgbox::YesNo, QMessageBox::NoButton, msgbox::No},
    };
    QtDesktop desktop;
    for (const MsgBoxCase& c : cases) {
        QString title, text;
        QMessageBox::StandardButtons offered;
        // Everything of interest is copied out while the box is open; the pointer is not used once
        // MsgBox has returned.
        answerModal<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            offered = box->standardButtons();
            if (c.press == QMessageBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->button(c.press)->click();
            }
        });
        EXPECT_EQ(desktop.MsgBox("Save changes to\r\nc:\\config.sys?", c.buttons, "Larkspur !"),
                  c.answer)
            << c.buttons << " " << c.press;
        EXPECT_EQ(title, QStringLiteral("Larkspur !"));
        // The CR LF in the message reaches the box as a single LF.
        EXPECT_EQ(text, QStringLiteral("Save changes to\nc:\\config.sys?"));
        const QMessageBox::StandardButtons expected =
            c.buttons == msgbox::YesNo      ? (QMessageBox::Yes | QMessageBox::No)
            : c.buttons == msgbox::OkCancel ? (QMessageBox::Ok | QMessageBox::Cancel)
                                            : QMessageBox::StandardButtons(QMessageBox::Ok);
        EXPECT_EQ(offered, expected);
    }
}

class FileDialogTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The desktop takes and returns paths as encoded bytes, while the dialogs work in QString.
    // Expected values go through the same encoding, so the two can be compared.
    std::string bytes(const char* name) const {
        return QFile::encodeName(path(name)).toStdString();
    }
    void makeFile(const char* name) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir dir;
    QtDesktop desktop;
};

TEST_F(FileDialogTest, OpenOffersFiltersAndInitialNameAndTakesAMissingFile) {
    // The filter string alternates descriptions and patterns, parted by bars, with semicolons
    // between patterns. "Batch and ini|*.bat;*.ini" becomes "Batch and ini (*.bat *.ini)". A
    // description that already ends in parentheses still gets its pattern appended, and *.* turns
    // into *, which also matches names without a dot.
    FileDialogRequest request{"Text Files (*.txt)|*.txt|Batch and ini|*.bat;*.ini|All (*.*)|*.*",
                              bytes("start.txt"), false};
    QStringList filters;
    QString selectedFilter, offeredName, offeredFolder;
    answerModal<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        offeredName = nameField(dialog)->text();
        offeredFolder = dialog->directory().absolutePath();
        // Nothing has created this file, so a dialog that insisted on existing files would not
        // accept the name.
        typeNameAndAccept(dialog, path("missing.txt"));
    });
    std::string chosen;
    EXPECT_EQ(desktop.openFileDialog(nullptr, request, chosen), DialogAnswer::Accepted);
    EXPECT_EQ(chosen, bytes("missing.txt"));
    EXPECT_EQ(filters, QStringList({QStringLiteral("Text Files (*.txt) (*.txt)"),
                                    QStringLiteral("Batch and ini (*.bat *.ini)"),
                                    QStringLiteral("All (*.*) (*)")}));
    EXPECT_EQ(selectedFilter, QStringLiteral("Text Files (*.txt)"));  // the first, as written
    // The one initial path is split: its last part fills the name field and the rest selects the
    // folder.
    EXPECT_EQ(offeredName, QStringLiteral("start.txt"));
    EXPECT_EQ(offeredFolder, QDir(dir.path()).absolutePath());
}

TEST_F(FileDialogTest, CancelLeavesThePathAlone) {
    answerModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    // A value no dialog would produce, so any write to the output on Cancel shows.
    std::string chosen = "untouched";
    EXPECT_EQ(desktop.openFileDialog(nullptr, {"All|*.*", "", false}, chosen),
              DialogAnswer::Cancelled);
    EXPECT_EQ(chosen, "untouched");
}

TEST_F(FileDialogTest, SaveAcceptsAnExistingFileAtOnceWithoutFlagTwo) {
    makeFile("there.txt");
    QPointer<QTimer> question;
    answerModal<QFileDialog>([&](QFileDialog* dialog) {
        // Were a replace question to come, it would be answered No and fail the test.
        question = answerModal<QMessageBox>(
            [](QMessageBox* box) {
                ADD_FAILURE() << "asked: " << box->text().toStdString();
                box->button(QMessageBox::No)->click();
            },
            1000, false);
        typeNameAndAccept(dialog, path("there.txt"));
    });
    std::string chosen;
    EXPECT_EQ(desktop.saveFileDialog(nullptr, {"All|*.*", "", false}, chosen),
              DialogAnswer::Accepted);
    EXPECT_EQ(chosen, bytes("there.txt"));
    // The question is not expected, so its responder may still be waiting and could answer a box
    // in a later test. The QPointer is null if the timer has already gone, and deleting null does
    // nothing.
    delete question.data();
}

TEST_F(FileDialogTest, SaveWithFlagTwoAsksBeforeTakingAnExistingFile) {
    makeFile("there.txt");
    bool asked = false;
    answerModal<QFileDialog>([&](QFileDialog* dialog) {
        // The question comes up inside accept(), before the file dialog closes. Its responder
        // therefore has to be armed before the name is accepted.
        answerModal<QMessageBox>([&](QMessageBox* box) {
            asked = true;
            box->button(QMessageBox::Yes)->click();
        });
        typeNameAndAccept(dialog, path("there.txt"));
    });
    std::string chosen;
    EXPECT_EQ(desktop.saveFileDialog(nullptr, {"All|*.*", "", true}, chosen),
              DialogAnswer::Accepted);
    // The accepted path alone would look the same had no question been asked.
    EXPECT_TRUE(asked);
    EXPECT_EQ(chosen, bytes("there.txt"));
}

// When a dialog closes, the window system gives the focus back to its owner
// only a little later; a message box shown in between still belongs to it.
TEST_F(FileDialogTest, AMessageBoxRightAfterADialogBelongsToTheDialogsOwner) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Owner"));
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Each entry runs one dialog owned by the window through to acceptance. The file dialog names
    // a file that does not exist, and the print dialog is sent to a PDF, so neither needs a
    // further answer or a real printer.
    const std::function<void()> dialogs[] = {
        [&] {
            answerModal<QFileDialog>(
                [&](QFileDialog* dialog) { typeNameAndAccept(dialog, path("saved.txt")); });
            std::string chosen;
            ASSERT_EQ(desktop.saveFileDialog(&window, {"All|*.*", "", false}, chosen),
                      DialogAnswer::Accepted);
        },
        [&] {
            answerModal<QPrintDialog>([&](QPrintDialog* dialog) {
                dialog->printer()->setOutputFileName(path("printed.pdf"));
                dialog->accept();
            });
            ASSERT_EQ(desktop.printDialog(&window), DialogAnswer::Accepted);
        },
    };
    for (const auto& dialog : dialogs) {
        // No events are processed between this dialog's return and the MsgBox call below; waiting
        // here would let the focus come back and hide the case being tested.
        dialog();
        QWidget* parent = nullptr;
        QWindow* transientParent = nullptr;
        answerModal<QMessageBox>([&](QMessageBox* box) {
            parent = box->parentWidget();
            // parentWidget is Qt's own relation, while the transient parent is what the window
            // system is told. Both are read while the box is shown, when its window handle exists.
            transientParent = box->windowHandle()->transientParent();
            box->button(QMessageBox::Ok)->click();
        });
        // MsgBox is given no owner, so the desktop has to work out the window for itself.
        desktop.MsgBox("File too large", msgbox::OkOnly, "Warning");
        EXPECT_EQ(parent, &window);
        EXPECT_EQ(transientParent, window.windowHandle());
    }
}

TEST(QtDesktopTest, FontDialogStartsFromAndReturnsTheChoice) {
    QtDesktop desktop;
    QFont offered;
    answerModal<QFontDialog>([&](QFontDialog* dialog) {
        offered = dialog->currentFont();
        // Starting from the offered font keeps its family; size, bold and italic are all changed
        // from the values passed in, so the checks below cannot pass on leftovers.
        QFont font = dialog->currentFont();
        font.setPointSize(16);
        font.setBold(false);
        font.setItalic(true);
        dialog->setCurrentFont(font);
        dialog->accept();
    });
    FontChoice choice{"", 11, true, false};
    ASSERT_EQ(desktop.fontDialog(nullptr, choice), DialogAnswer::Accepted);
    EXPECT_EQ(offered.pointSizeF(), 11);
    EXPECT_FLOAT_EQ(choice.size, 16);
    EXPECT_FALSE(choice.bold);
    EXPECT_TRUE(choice.italic);
    EXPECT_FALSE(choice.name.empty());

    answerModal<QFontDialog>([](QFontDialog* dialog) { dialog->reject(); });
    // A copy goes into the cancelled dialog, leaving the accepted choice to compare with.
    FontChoice kept = choice;
    EXPECT_EQ(desktop.fontDialog(nullptr, kept), DialogAnswer::Cancelled);
    EXPECT_EQ(kept.name, choice.name);
}

TEST(QtDesktopTest, ColorDialogUsesTheStoredColourEncoding) {
    QtDesktop desktop;
    QColor offered;
    answerModal<QColorDialog>([&](QColorDialog* dialog) {
        offered = dialog->currentColor();
        dialog->setCurrentColor(QColor(1, 2, 3));
        dialog->accept();
    });
    // Red sits in the lowest byte, so 0x0000FF is offered as QColor(255, 0, 0). On the way back
    // QColor(1, 2, 3) becomes 1 + 512 + 196608 = 197121.
    int32_t color = 0x0000FF;
    ASSERT_EQ(desktop.colorDialog(nullptr, color), DialogAnswer::Accepted);
    EXPECT_EQ(offered, QColor(255, 0, 0));
    EXPECT_EQ(color, 1 + 2 * 256 + 3 * 65536);

    answerModal<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(desktop.colorDialog(nullptr, color), DialogAnswer::Cancelled);
    EXPECT_EQ(color, 1 + 2 * 256 + 3 * 65536);
}

TEST(QtDesktopTest, ClipboardAndMonthNames) {
    QtDesktop desktop;
    desktop.clipboardSetText({"one\r\ntwo"});
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(desktop.clipboardGetText().bytes, "one\r\ntwo");
    desktop.clipboardClear();
    EXPECT_EQ(desktop.clipboardGetText().bytes, "");
    // monthName follows the system locale, so the expected name is computed for that locale
    // instead of being written out.
    EXPECT_EQ(desktop.monthName(3), monthNameIn(QLocale::system(), 3));
    const DateTime now = desktop.now();
    EXPECT_EQ(now.year, QDate::currentDate().year());
}

// Our programs get back the very bytes through the system clipboard, whether a
// text box's own keys or the seam put them there; other programs read plain
// text with LF line ends, and their text comes with CR LF.
TEST(QtDesktopTest, ClipboardKeepsOurBytesAndGivesOthersPlainText) {
    QtDesktop desktop;
    // The bytes after the accent are three line ends: LF, CR and CR LF. Other programs see each as
    // one LF, while our own read returns the bytes and character set unchanged.
    desktop.clipboardSetText({"caf\xE9\n\r\r\n", "windows-1252"});
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("caf\u00E9\n\n\n"));
    ClipboardText back = desktop.clipboardGetText();
    EXPECT_EQ(back.bytes, "caf\xE9\n\r\r\n");
    EXPECT_EQ(back.charset, "windows-1252");

    TextBox box(nullptr);
    // Mixed line ends, which have to survive the box's own copy as they are.
    box.setText("a\nb\rc");
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    back = desktop.clipboardGetText();
    EXPECT_EQ(back.bytes, "a\nb\rc");
    EXPECT_EQ(back.charset, "UTF-8");

    desktop.clipboardSetText({"\xE9\n", "windows-1252"});
    // Ctrl+A left the whole text selected, and pasting then would replace it. Moving to the end
    // makes the paste an append.
    box.setSelStart(box.TextLength());
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    // The pasted byte E9 is Windows-1252 and the box holds UTF-8, so it arrives as C3 A9. Its LF
    // is not turned into CR LF, because the text came from our own side.
    EXPECT_EQ(box.Text(), "a\nb\rc\xC3\xA9\n");

    // Plain text from elsewhere replaces our bytes on the clipboard. Its LF, CR LF and lone CR
    // each come back as one CR LF.
    QApplication::clipboard()->setText(QStringLiteral("a\nb\r\nc\rd"));
    back = desktop.clipboardGetText();
    EXPECT_EQ(back.bytes, "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(back.charset, "UTF-8");
}

TEST(QtDesktopTest, MonthNamesAreTheFormsAMonthHasOnItsOwn) {
    struct Case {
        QLocale locale;
        int month;
        const char* name;
    };
    // Russian and Polish are the telling cases: within a date March is "марта" and "marca", but on
    // its own "март" and "marzec". English and German use one form for both.
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), 3, "March"},
                          Case{QLocale(QLocale::English, QLocale::UnitedStates), 12, "December"},
                          Case{QLocale(QLocale::German, QLocale::Germany), 3, "März"},
                          Case{QLocale(QLocale::Russian, QLocale::Russia), 3, "март"},
                          Case{QLocale(QLocale::Polish, QLocale::Poland), 3, "marzec"}}) {
        EXPECT_EQ(monthNameIn(c.locale, c.month), c.name) << c.locale.name().toStdString();
    }
}

// ---- the dialog control's Cancel rules, over a scripted desktop

namespace {

// One row of the rules shared by the Show methods; the last field is the value the method must
// return.
struct CancelCase {
    const char* name;
    bool cancelError;
    DialogAnswer answer;
    bool returns;
};

// Accepted returns true and Failed returns false whatever CancelError says. The flag matters for
// Cancelled alone, where it turns true into false.
const CancelCase kCancelCases[] = {
    {"ok", false, DialogAnswer::Accepted, true},
    {"ok, CancelError", true, DialogAnswer::Accepted, true},
    {"cancel", false, DialogAnswer::Cancelled, true},
    {"cancel, CancelError", true, DialogAnswer::Cancelled, false},
    {"not shown", false, DialogAnswer::Failed, false},
    {"not shown, CancelError", true, DialogAnswer::Failed, false},
};

}  // namespace

TEST(CommonDialogTest, FileDialogsCancelRules) {
    for (bool save : {false, true}) {
        for (const CancelCase& c : kCancelCases) {
            ScriptedDesktop desktop;
            desktop.fileAnswers.push_back({c.answer, "c:\\new.txt"});
            CommonDialog dialog(desktop, nullptr);
            dialog.CancelError = c.cancelError;
            dialog.FileName = "c:\\old.txt";
            dialog.Filter = "Text|*.txt";
            const bool returned = save ? dialog.ShowSave() : dialog.ShowOpen();
            EXPECT_EQ(returned, c.returns) << c.name << save;
            // A cancel without CancelError returns true, so the emptied name is what tells the
            // caller that nothing was chosen. With CancelError, or when the dialog could not be
            // shown, the old name stays.
            const std::string expected = c.answer == DialogAnswer::Accepted ? "c:\\new.txt"
                                         : c.answer == DialogAnswer::Cancelled && !c.cancelError
                                             ? ""
                                             : "c:\\old.txt";
            EXPECT_EQ(dialog.FileName, expected) << c.name << save;
            ASSERT_EQ(desktop.fileDialogs.size(), 1u);
            EXPECT_EQ(desktop.fileDialogs[0].save, save);
            // The request carries the name as it was before the call, even in the cases that
            // change it afterwards.
            EXPECT_EQ(desktop.fileDialogs[0].request.initialName, "c:\\old.txt");
            EXPECT_EQ(desktop.fileDialogs[0].request.filter, "Text|*.txt");
        }
    }
}

TEST(CommonDialogTest, FlagTwoAsksBeforeOverwritingOnlyInSave) {
    // 3 has another bit set beside 2, so the test fails if the flags are compared with 2 as a
    // whole instead of masked.
    for (int flags : {0, 2, 3}) {
        ScriptedDesktop desktop;
        desktop.fileAnswers.push_back({DialogAnswer::Accepted, "a"});
        desktop.fileAnswers.push_back({DialogAnswer::Accepted, "b"});
        CommonDialog dialog(desktop, nullptr);
        dialog.Flags = flags;
        // Save runs first, so it is entry 0 in the recorded dialogs and Open is entry 1, which
        // must leave the flag unused.
        dialog.ShowSave();
        dialog.ShowOpen();
        EXPECT_EQ(desktop.fileDialogs[0].request.confirmOverwrite, (flags & 2) != 0);
        EXPECT_FALSE(desktop.fileDialogs[1].request.confirmOverwrite);
    }
}

TEST(CommonDialogTest, FontColorAndPrinterCancelRules) {
    for (const CancelCase& c : kCancelCases) {
        ScriptedDesktop desktop;
        desktop.fontAnswers.push_back({c.answer, {"Arial", 14, true, true}});
        desktop.colorAnswers.push_back({c.answer, 0x00FF00});
        desktop.printAnswers.push_back(c.answer);
        CommonDialog dialog(desktop, nullptr);
        dialog.CancelError = c.cancelError;
        dialog.FontName = "Courier";
        dialog.FontSize = 10;
        dialog.Color = 0x0000FF;

        EXPECT_EQ(dialog.ShowFont(), c.returns) << c.name;
        const bool accepted = c.answer == DialogAnswer::Accepted;
        // A plain cancel empties the font name only. The size stays at 10 and the colour at
        // 0x0000FF, as they do when the dialog fails.
        const bool cleared = c.answer == DialogAnswer::Cancelled && !c.cancelError;
        EXPECT_EQ(dialog.FontName, accepted ? "Arial" : cleared ? "" : "Courier") << c.name;
        EXPECT_FLOAT_EQ(dialog.FontSize, accepted ? 14 : 10) << c.name;
        EXPECT_EQ(dialog.FontBold, accepted) << c.name;

        EXPECT_EQ(dialog.ShowColor(), c.returns) << c.name;
        EXPECT_EQ(dialog.Color, accepted ? 0x00FF00 : 0x0000FF) << c.name;

        EXPECT_EQ(dialog.ShowPrinter(), c.returns) << c.name;
        // One answer was queued for each kind of dialog, so a Show method that returned without
        // asking the desktop would leave its answer behind.
        EXPECT_TRUE(desktop.allAnswersUsed());
    }
}
