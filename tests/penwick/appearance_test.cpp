// Choose Font, Font Color, Print and the About window.
#include <QApplication>
#include <QTest>

#include "penwick_fixture.h"
#include "toolkit/twips.h"

using namespace penwick;
using namespace toolkit;

// Each test begins with the program already started, so it can use the form at once. A test that
// must prepare something before the start cannot use this fixture.
class PenwickAppearance : public PenwickTest {
protected:
    // The base set-up has to come first, since start() relies on the fixture being ready.
    void SetUp() override {
        PenwickTest::SetUp();
        start();
    }
};

TEST_F(PenwickAppearance, ChosenFontAppliesToTheWholeTextAndLeavesTheColour) {
    const std::string name = form->txtContent->FontName();
    form->txtContent->setForeColor(255);
    // The answer repeats the font name already in use, so the result does not hang on which other
    // fonts are installed. Size, bold and italic are what change.
    desktop.fontAnswers = {{DialogAnswer::Accepted, {name, 14.5f, true, true}}};
    click(form->mnuFontItem);

    EXPECT_EQ(form->CommonDialog1.Flags, 2);
    EXPECT_EQ(form->txtContent->FontName(), name);
    // Exact comparison works because 14.5 has an exact binary form, both as the float in the
    // answer and as the double read back.
    EXPECT_EQ(form->txtContent->FontSize(), 14.5);
    EXPECT_TRUE(form->txtContent->FontBold());
    EXPECT_TRUE(form->txtContent->FontItalic());
    EXPECT_EQ(form->txtContent->ForeColor(), 255);
}

TEST_F(PenwickAppearance, FontDialogWithNoNameChangesNothing) {
    // Unlike the dialog control's own starting values, so that applying them would show.
    form->txtContent->setFontBold(true);
    form->txtContent->setFontItalic(true);
    form->txtContent->setForeColor(255);
    const std::string name = form->txtContent->FontName();
    const double size = form->txtContent->FontSize();
    for (DialogAnswer answer : {DialogAnswer::Cancelled, DialogAnswer::Failed}) {
        SCOPED_TRACE(static_cast<int>(answer));
        // Replaces the queue on each pass. The empty answer carries no font name, which is the
        // case under test.
        desktop.fontAnswers = {{answer, {}}};
        click(form->mnuFontItem);

        // The counter runs on across the two passes: 1 after the cancelled dialog and 2 after the
        // failed one, so an attempt that fails is counted too.
        EXPECT_EQ(desktop.fontDialogs, answer == DialogAnswer::Cancelled ? 1 : 2);
        EXPECT_EQ(form->txtContent->FontName(), name);
        EXPECT_EQ(form->txtContent->FontSize(), size);
        EXPECT_TRUE(form->txtContent->FontBold());
        EXPECT_TRUE(form->txtContent->FontItalic());
        EXPECT_EQ(form->txtContent->ForeColor(), 255);
    }
}

TEST_F(PenwickAppearance, FontColorAppliesTheColourEvenAfterACancel) {
    form->txtContent->setForeColor(0xFF0000);
    desktop.colorAnswers = {{DialogAnswer::Cancelled, 0}};
    click(form->mnuFontColorItem);
    EXPECT_EQ(form->CommonDialog1.Flags, 2);
    // The dialog control's colour, untested: black at first.
    EXPECT_EQ(form->txtContent->ForeColor(), 0);

    // The cancelled answer carries 0, yet the text must end at 0x00FF00. After a cancel the colour
    // therefore comes from what the dialog control kept from the accepted choice, not from the
    // answer.
    desktop.colorAnswers = {{DialogAnswer::Accepted, 0x00FF00}, {DialogAnswer::Cancelled, 0}};
    const std::string fontName = form->txtContent->FontName();
    const double fontSize = form->txtContent->FontSize();
    // The first click takes the accepted colour; the second is cancelled and applies the same
    // colour again.
    click(form->mnuFontColorItem);
    click(form->mnuFontColorItem);
    EXPECT_EQ(form->txtContent->ForeColor(), 0x00FF00);
    EXPECT_EQ(form->txtContent->FontName(), fontName);
    EXPECT_EQ(form->txtContent->FontSize(), fontSize);
}

TEST_F(PenwickAppearance, ColorDialogThatCannotBeShownChangesNothing) {
    form->txtContent->setForeColor(0xFF0000);
    desktop.colorAnswers = {{DialogAnswer::Failed, 0}};
    click(form->mnuFontColorItem);

    // A failed dialog differs from a cancelled one: after a cancel the text would have turned to
    // the control's 0, but here it keeps its colour.
    EXPECT_EQ(form->txtContent->ForeColor(), 0xFF0000);
}

TEST_F(PenwickAppearance, PrintOfAnEmptyDocumentOnlyComplains) {
    desktop.msgBoxAnswers = {msgbox::Ok};
    click(form->mnuPrintItem);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "Can't print empty document");
    EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::OkOnly);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Error");
    // The empty document is refused before the print dialog is raised and before the printer gets
    // any step.
    EXPECT_EQ(desktop.printDialogs, 0);
    EXPECT_TRUE(desktop.recordingPrinter.steps.empty());
}

TEST_F(PenwickAppearance, PrintPrintsTheWholeTextInThePrintersFontWhateverTheDialogSays) {
    // Cancelled is expected to print just as Accepted does; only a dialog that fails to show stops
    // the job, as the next test checks.
    for (DialogAnswer answer : {DialogAnswer::Accepted, DialogAnswer::Cancelled}) {
        SCOPED_TRACE(static_cast<int>(answer));
        form->txtContent->setText("line one\r\nline two");
        // The text gets a size of its own, and the expected steps hold no font step, so the size
        // must not reach the printer.
        ASSERT_TRUE(form->txtContent->setFontSize(30));
        // The recorder gathers steps over both passes, so the first job has to be cleared away
        // before the second is compared.
        desktop.recordingPrinter.steps.clear();
        desktop.printAnswers = {answer};
        click(form->mnuPrintItem);

        const std::vector<std::string> expected = {"Print:line one\r\nline two", "NewPage",
                                                   "EndDoc"};
        EXPECT_EQ(desktop.recordingPrinter.steps, expected);
        EXPECT_TRUE(desktop.msgBoxes.empty());
    }
}

TEST_F(PenwickAppearance, PrintDialogThatCannotBeShownPrintsNothing) {
    form->txtContent->setText("text");
    desktop.printAnswers = {DialogAnswer::Failed};
    click(form->mnuPrintItem);

    EXPECT_TRUE(desktop.recordingPrinter.steps.empty());
}

TEST_F(PenwickAppearance, FailedPrintIsAbortedAndReported) {
    // A good job records three steps, Print, NewPage and EndDoc, and the three values make the
    // failure fall at a different point each time.
    for (int failingStep : {0, 1, 2}) {
        SCOPED_TRACE(failingStep);
        form->txtContent->setText("text");
        desktop.msgBoxes.clear();
        // A new recorder drops both the old steps and the earlier failure setting; the messages
        // are cleared too, because each pass expects exactly one.
        desktop.recordingPrinter = {};
        desktop.recordingPrinter.failAtStep = failingStep;
        desktop.printAnswers = {DialogAnswer::Accepted};
        desktop.msgBoxAnswers = {msgbox::Ok};
        click(form->mnuPrintItem);

        ASSERT_FALSE(desktop.recordingPrinter.steps.empty());
        // Wherever the job fails, KillDoc must be the last step, so nothing is sent to the printer
        // after the abort.
        EXPECT_EQ(desktop.recordingPrinter.steps.back(), "KillDoc");
        ASSERT_EQ(desktop.msgBoxes.size(), 1u);
        EXPECT_EQ(desktop.msgBoxes[0].title, "Error");
        EXPECT_NE(desktop.msgBoxes[0].prompt.find("Printer is offline"), std::string::npos);
        // The first letter is left out so that the words match at the start of a sentence or
        // within one.
        EXPECT_NE(desktop.msgBoxes[0].prompt.find("rinting failed"), std::string::npos);
        EXPECT_EQ(form->txtContent->Text(), "text");
    }
}

TEST_F(PenwickAppearance, ThePrintJobIsNamedAfterTheDocumentBeforeTheDialog) {
    form->txtContent->setText("never saved");
    desktop.printAnswers = {DialogAnswer::Cancelled};
    click(form->mnuPrintItem);

    openFile("letter.txt", "Dear reader\r\n");
    desktop.printAnswers = {DialogAnswer::Cancelled};
    click(form->mnuPrintItem);

    // Text without a file goes under the program's name, and an opened file under its bare name
    // without the folder. Both dialogs are cancelled and the names are still there, so they were
    // set before the answer came back.
    const std::vector<std::string> expected = {"Penwick", "letter.txt"};
    EXPECT_EQ(desktop.printDialogDocNames, expected);
}

// ---- About ----

TEST_F(PenwickAppearance, AboutWindowAsDesigned) {
    click(form->mnuAboutItem);
    About* about = form->aboutWindow();
    ASSERT_NE(about, nullptr);
    // The position is read below, and the window system may not have placed the window until it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));

    EXPECT_EQ(about->Caption(), "About Penwick");
    EXPECT_EQ(about->ScaleWidth(), 4455);
    EXPECT_EQ(about->ScaleHeight(), 3285);
    // Measures the corner of the client area, not of the frame, so the title bar and borders do
    // not shift the result. At 96 dots per inch, 2205 and 1470 twips are 147 and 98 pixels.
    const QPoint corner = about->client()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(twips::fromPixels(corner.x(), about), 2205);
    EXPECT_EQ(twips::fromPixels(corner.y(), about), 1470);
    EXPECT_EQ(about->Label1->Caption(), "Penwick 1.0 Final beta");
    EXPECT_EQ(twips::fromPixels(about->Image1->width(), about), 495);
    EXPECT_TRUE(about->Command1->isDefault());
    EXPECT_TRUE(about->isVisible());
}

TEST_F(PenwickAppearance, AboutWindowIsNeverOpenTwice) {
    click(form->mnuAboutItem);
    About* first = form->aboutWindow();
    click(form->mnuAboutItem);

    EXPECT_EQ(form->aboutWindow(), first);
    int abouts = 0;
    // The same pointer from aboutWindow() would not reveal a second window left loaded, so the
    // loaded forms are counted. The cast gives null for other kinds of form, which adds 0.
    for (Form* loaded : Form::loadedForms()) {
        abouts += qobject_cast<About*>(loaded) != nullptr;
    }
    EXPECT_EQ(abouts, 1);
}

TEST_F(PenwickAppearance, AboutWindowClosesAndOpensFreshFromItsDesign) {
    // Each entry pairs a name for the failure trace with one way to close the window; all of them
    // must lead to the same end state.
    const struct {
        const char* how;
        std::function<void(About*)> close;
    } ways[] = {
        {"OK", [](About* about) { about->Command1->click(); }},
        {"Enter",
         [](About* about) {
             // With no focused widget the key goes to the window itself.
             QWidget* focused = about->focusWidget();
             QTest::keyClick(focused ? focused : about, Qt::Key_Return);
         }},
        {"Enter in the contact text",
         [](About* about) {
             // Return must close the window even from inside the text, where it might have been
             // taken as typing.
             about->Text1->setFocus();
             QTest::keyClick(about->Text1, Qt::Key_Return);
         }},
        {"the main window activated", [this](About*) { QApplication::setActiveWindow(form); }},
        {"its close button", [](About* about) { about->close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        click(form->mnuAboutItem);
        // A QPointer turns null when its object is destroyed, so the check after closing tells a
        // deleted window from one that is merely hidden.
        QPointer<About> about = form->aboutWindow();
        ASSERT_TRUE(about);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about.data()));
        // The About window must be the active one first, or activating the main window would be no
        // change.
        QApplication::setActiveWindow(about);
        const std::string designed = about->Text1->Text();
        // Leaves a trace in this window: if the next opening reused it, "typed over" would show
        // instead of the designed text.
        about->Text1->setText("typed over");

        way.close(about);
        // Deletion may be deferred to the event loop, so it is carried out before the pointer is
        // tested.
        flushDeletes();
        EXPECT_FALSE(about);
        EXPECT_EQ(form->aboutWindow(), nullptr);

        click(form->mnuAboutItem);
        ASSERT_NE(form->aboutWindow(), nullptr);
        EXPECT_EQ(form->aboutWindow()->Text1->Text(), designed);
        // Closes the second window as well, so that the next pass starts with none open.
        form->aboutWindow()->Command1->click();
        flushDeletes();
    }
    EXPECT_EQ(programEnds, 0);
}

TEST_F(PenwickAppearance, AboutWindowGoesWithTheEditor) {
    click(form->mnuAboutItem);
    QPointer<About> about = form->aboutWindow();
    click(form->mnuExitItem);
    flushDeletes();

    EXPECT_FALSE(about);
    // Exit must unload the open About window along with the main form, and end the program once.
    EXPECT_TRUE(Form::loadedForms().empty());
    EXPECT_EQ(programEnds, 1);
}
