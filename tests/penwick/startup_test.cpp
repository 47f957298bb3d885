// Startup, layout and shutdown of the editor window.
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>

#include "application_checks.h"
#include "files/safewrite.h"
#include "penwick_fixture.h"
#include "toolkit/twips.h"

using namespace penwick;
using namespace toolkit;

namespace {

// The lines are height, width, top and left. At 15 twips a pixel they make 400, 500, 100 and 60
// whole pixels, so they can be compared exactly after a start.
constexpr char savedSize[] = " 6000 \r\n 7500 \r\n 1500 \r\n 900 \r\n";

// Read from a fresh text box at run time, because the starting font can differ between machines.
// The fields follow the line order of "font.dat".
struct InitialFont {
    std::string name;
    double size;
    bool bold;
    bool italic;
    int32_t color;
};

// What a text box starts with before any "font.dat" applies.
InitialFont initialFont() {
    TextBox probe(nullptr);
    return {probe.FontName(), probe.FontSize(), probe.FontBold(), probe.FontItalic(),
            probe.ForeColor()};
}

// A complete "font.dat" in a font this machine has, unlike the initial one.
std::string savedFont() {
    return initialFont().name + "\r\n 15.5 \r\nTrue\r\nTrue\r\n 255 \r\n";
}

}  // namespace

// Geometry and font have separate checks for the designed and the saved state, because a bad
// settings file may hold back one of them or both.
class PenwickStartup : public PenwickTest {
protected:
    void expectDesignedGeometry() const {
        EXPECT_EQ(form->ScaleWidth(), 6015);
        EXPECT_EQ(form->ScaleHeight(), 5655);
        // The designed position is that of the inner area's corner, 97 and 64 pixels from the
        // screen's, while the saved one is compared by the window's Top and Left.
        const QPoint corner = form->client()->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(twips::fromPixels(corner.x(), form), 1455);
        EXPECT_EQ(twips::fromPixels(corner.y(), form), 960);
    }
    void expectSavedGeometry() const {
        EXPECT_EQ(form->Height(), 6000);
        EXPECT_EQ(form->Width(), 7500);
        EXPECT_EQ(form->Top(), 1500);
        EXPECT_EQ(form->Left(), 900);
    }
    void expectInitialFont() const {
        const InitialFont initial = initialFont();
        EXPECT_EQ(form->txtContent->FontName(), initial.name);
        EXPECT_EQ(form->txtContent->FontSize(), initial.size);
        EXPECT_EQ(form->txtContent->FontBold(), initial.bold);
        EXPECT_EQ(form->txtContent->FontItalic(), initial.italic);
        EXPECT_EQ(form->txtContent->ForeColor(), initial.color);
    }
    void expectSavedFont() const {
        EXPECT_EQ(form->txtContent->FontName(), initialFont().name);
        EXPECT_EQ(form->txtContent->FontSize(), 15.5);
        EXPECT_TRUE(form->txtContent->FontBold());
        EXPECT_TRUE(form->txtContent->FontItalic());
        EXPECT_EQ(form->txtContent->ForeColor(), 255);
    }
    // Deletes the old window without unloading it, so that it does not write its settings over the
    // files a test has just prepared. Before the first start `form` is null and the delete does
    // nothing.
    void restart() {
        delete form.data();
        flushDeletes();
        start();
    }
};

TEST_F(PenwickStartup, FirstStartCreatesBothFilesAndKeepsTheDesign) {
    start();

    // A start that finds no file leaves one empty line in its place. Later starts treat such a
    // file as one not read in full.
    EXPECT_EQ(readFile("size.dat"), "\r\n");
    EXPECT_EQ(readFile("font.dat"), "\r\n");
    expectDesignedGeometry();
    expectInitialFont();
    // 255 twips of the inner height are left for the status line above the text box: 5655 - 255 =
    // 5400. The status line takes the outer width of the window, the text box the inner one.
    EXPECT_EQ(form->txtContent->Height(), 5655 - 255);
    EXPECT_EQ(form->txtContent->Width(), 6015);
    EXPECT_EQ(form->StatusDisplay->Width(), form->Width());
    EXPECT_EQ(form->Caption(), "Penwick");
}

TEST_F(PenwickStartup, GeometryAndFontSurviveARestart) {
    start();
    const std::string fontName = form->txtContent->FontName();
    ASSERT_TRUE(form->setHeight(6000));
    ASSERT_TRUE(form->setWidth(7500));
    ASSERT_TRUE(form->setTop(1500));
    ASSERT_TRUE(form->setLeft(900));
    ASSERT_TRUE(form->txtContent->setFontSize(8.25));
    form->txtContent->setFontBold(true);
    form->txtContent->setFontItalic(false);
    form->txtContent->setForeColor(colors::WindowText);

    EXPECT_TRUE(form->Unload());
    EXPECT_EQ(programEnds, 1);
    EXPECT_EQ(readFile("size.dat"), savedSize);
    // Numbers end with a space and begin with one unless a minus sign takes its place. The colour
    // is written as a signed 32-bit number, so 0x80000008 becomes -2147483640.
    EXPECT_EQ(readFile("font.dat"), fontName + "\r\n 8.25 \r\nTrue\r\nFalse\r\n-2147483640 \r\n");

    // Unloading only leaves the old window's deletion pending; it is run here, before start()
    // points `form` at a new window.
    flushDeletes();
    start();
    expectSavedGeometry();
    EXPECT_EQ(form->txtContent->FontName(), fontName);
    EXPECT_EQ(form->txtContent->FontSize(), 8.25);
    EXPECT_TRUE(form->txtContent->FontBold());
    EXPECT_FALSE(form->txtContent->FontItalic());
    EXPECT_EQ(form->txtContent->ForeColor(), colors::WindowText);
}

// The font file decides about the geometry too: if it is incomplete, even a good size file is not
// applied. Only "font.dat" is then replaced by an empty line, and "size.dat" keeps its values for
// a later start.
TEST_F(PenwickStartup, FontFileNotReadInFullAppliesNothing) {
    const struct {
        const char* what;
        std::optional<std::string> fontFile;
    } cases[] = {
        {"missing", std::nullopt},
        {"short", initialFont().name + "\r\n 15.5 \r\nTrue\r\n"},
        {"one empty line", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("size.dat", savedSize);
        // Clears what the round before left, or the "missing" case could find a file.
        QFile::remove(QString::fromStdString(path("font.dat")));
        if (c.fontFile) {
            writeFile("font.dat", *c.fontFile);
        }
        restart();

        expectDesignedGeometry();
        expectInitialFont();
        EXPECT_EQ(readFile("font.dat"), "\r\n");
        EXPECT_EQ(readFile("size.dat"), savedSize);
    }
}

// A word where a number belongs holds back both settings, not just the geometry. The file that
// gets replaced is the good "font.dat", while the faulty "size.dat" stays as it is.
TEST_F(PenwickStartup, WordInSizeFileAppliesNothing) {
    const std::string sizeWithWord = "wide\r\n 7500 \r\n 1500 \r\n 900 \r\n";
    writeFile("size.dat", sizeWithWord);
    writeFile("font.dat", savedFont());
    start();

    expectDesignedGeometry();
    expectInitialFont();
    EXPECT_EQ(readFile("font.dat"), "\r\n");
    EXPECT_EQ(readFile("size.dat"), sizeWithWord);
}

// These lines are all numbers, yet they end like a word in the file: nothing is applied and
// "font.dat" is replaced. The first set has no extent at all, and the second is over 600,000
// pixels each way.
TEST_F(PenwickStartup, SizeThatNoScreenShowsAppliesNothing) {
    for (const char* size :
         {" 0 \r\n 0 \r\n 0 \r\n 0 \r\n", " 1E+07 \r\n 1E+07 \r\n-33225 \r\n-29910 \r\n"}) {
        SCOPED_TRACE(size);
        writeFile("size.dat", size);
        writeFile("font.dat", savedFont());
        restart();

        expectDesignedGeometry();
        expectInitialFont();
        EXPECT_EQ(readFile("font.dat"), "\r\n");
    }
}

// The reverse of an incomplete font file: here the other setting is still applied. The "short"
// case holds a usable height and width, but the geometry is taken as a whole or not at all, and
// the file is replaced by an empty line.
TEST_F(PenwickStartup, SizeFileNotReadInFullKeepsTheDesignedGeometryButAppliesTheFont) {
    const struct {
        const char* what;
        std::optional<std::string> sizeFile;
    } cases[] = {
        {"missing", std::nullopt},
        {"one empty line", "\r\n"},
        {"short", " 6000 \r\n 7500 \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("font.dat", savedFont());
        QFile::remove(QString::fromStdString(path("size.dat")));
        if (c.sizeFile) {
            writeFile("size.dat", *c.sizeFile);
        }
        restart();

        expectDesignedGeometry();
        expectSavedFont();
        EXPECT_EQ(readFile("size.dat"), "\r\n");
        EXPECT_EQ(readFile("font.dat"), savedFont());
    }
}

// In these two states closing writes only the font: 11 replaces the 15.5 read at the start, while
// the size file keeps the geometry of the normal window.
TEST_F(PenwickStartup, ClosingMaximizedOrMinimizedKeepsTheSizeFile) {
    for (int state : {2, 1}) {
        SCOPED_TRACE(state);
        writeFile("size.dat", savedSize);
        writeFile("font.dat", savedFont());
        restart();
        expectSavedGeometry();
        ASSERT_TRUE(form->txtContent->setFontSize(11));
        ASSERT_TRUE(form->setWindowState(static_cast<toolkit::Form::State>(state)));

        EXPECT_TRUE(form->Unload());
        EXPECT_EQ(readFile("size.dat"), savedSize);
        EXPECT_EQ(readFile("font.dat"),
                  initialFont().name + "\r\n 11 \r\nTrue\r\nTrue\r\n 255 \r\n");
    }
}

TEST_F(PenwickStartup, UnwritableSettingsFilesAreReportedOnce) {
    blockWrites("size.dat");
    blockWrites("font.dat");
    desktop.msgBoxAnswers = {msgbox::Ok};
    start();

    // Both failures share one message box, which names both paths, so one queued answer is enough.
    // The window still opens as designed.
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Error");
    EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::OkOnly);
    EXPECT_NE(desktop.msgBoxes[0].prompt.find(path("size.dat")), std::string::npos);
    EXPECT_NE(desktop.msgBoxes[0].prompt.find(path("font.dat")), std::string::npos);
    expectDesignedGeometry();
}

TEST_F(PenwickStartup, SettingsFilesStayInTheFolderTakenAtStartup) {
    start();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString before = QDir::currentPath();
    // The current folder belongs to the whole process, so it is set back below before the results
    // are checked.
    QDir::setCurrent(elsewhere.path());
    ASSERT_TRUE(form->txtContent->setFontSize(13));

    EXPECT_TRUE(form->Unload());
    QDir::setCurrent(before);
    EXPECT_NE(readFile("font.dat").value_or("").find(" 13 "), std::string::npos);
    EXPECT_FALSE(QFile::exists(elsewhere.filePath("font.dat")));
    EXPECT_FALSE(QFile::exists(elsewhere.filePath("size.dat")));
}

// ---- Layout and caption ----

TEST_F(PenwickStartup, TextBoxCollapsesAtAnInnerHeightOf290OrLess) {
    start();
    // Heights come in whole pixels of 15 twips: 285 and 300 are the nearest to 290 and 291.
    ASSERT_TRUE(form->setHeight(heightForInner(285)));
    ASSERT_EQ(form->ScaleHeight(), 285);
    // 285 - 255 would still leave 30 twips, but below the limit the height goes straight to 0.
    EXPECT_EQ(form->txtContent->Height(), 0);
    const double widthBefore = form->txtContent->Width();
    // While collapsed the text box keeps its old width, and only the status line follows the
    // window. The next height above the limit brings both measures up to date, with 300 - 255 = 45
    // twips of height.
    ASSERT_TRUE(form->setWidth(form->Width() + 600));
    EXPECT_EQ(form->txtContent->Width(), widthBefore);
    EXPECT_EQ(form->StatusDisplay->Width(), form->Width());

    ASSERT_TRUE(form->setHeight(heightForInner(300)));
    EXPECT_EQ(form->txtContent->Height(), 300 - 255);
    EXPECT_EQ(form->txtContent->Width(), form->ScaleWidth());
}

TEST_F(PenwickStartup, CaptionShowsThePathOnlyWhileMinimized) {
    for (bool withPath : {false, true}) {
        SCOPED_TRACE(withPath);
        // Each round needs a new window, because an opened file would leave its path behind for
        // the next one.
        restart();
        if (withPath) {
            openFile("doc.txt", "text");
        }
        ASSERT_TRUE(form->setWindowState(toolkit::Form::State::Minimized));
        EXPECT_EQ(form->Caption(), withPath ? path("doc.txt") + " - Penwick" : "Penwick");
        ASSERT_TRUE(form->setWindowState(toolkit::Form::State::Normal));
        EXPECT_EQ(form->Caption(), "Penwick");
    }
}

TEST_F(PenwickStartup, ScrivletLastsUntilTheNextResize) {
    start();
    openFile("doc.txt", "text");
    click(form->mnuCloseItem);
    EXPECT_EQ(form->Caption(), "Scrivlet");

    // 150 twips are ten whole pixels, so the window really changes size and sets its caption anew.
    ASSERT_TRUE(form->setWidth(form->Width() + 150));
    EXPECT_EQ(form->Caption(), "Penwick");
}

// ---- Shutdown ----

TEST_F(PenwickStartup, ExitWithUnsavedTextAnsweredCancelWritesOnlyTheSettings) {
    start();
    type("draft");
    // Cancel declines the saving, not the exit: the draft is dropped and the program ends.
    desktop.msgBoxAnswers = {msgbox::Cancel};
    click(form->mnuExitItem);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "The document is not saved, save now?");
    EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::OkCancel);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Penwick");
    EXPECT_TRUE(desktop.fileDialogs.empty());
    EXPECT_EQ(programEnds, 1);
    EXPECT_NE(readFile("size.dat"), "\r\n");
    EXPECT_NE(readFile("font.dat"), "\r\n");
    // The two files are "size.dat" and "font.dat"; a third would be the draft. The count also
    // rules out that the two checks above passed because a file was absent.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(PenwickStartup, ExitAnsweredOkThenNoNameWritesNoDocument) {
    start();
    type("draft");
    desktop.msgBoxAnswers = {msgbox::Ok};
    // Leaving the file dialog without a name does not stop the exit either; the draft is lost and
    // only the settings are written.
    desktop.fileAnswers = {{DialogAnswer::Cancelled, ""}};
    click(form->mnuExitItem);

    ASSERT_EQ(desktop.fileDialogs.size(), 1u);
    EXPECT_TRUE(desktop.fileDialogs[0].save);
    EXPECT_EQ(desktop.fileDialogs[0].request.filter, openFilter);
    EXPECT_EQ(programEnds, 1);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(PenwickStartup, ExitAnsweredOkWithANameWritesTheDocument) {
    start();
    type("draft");
    desktop.msgBoxAnswers = {msgbox::Ok};
    desktop.fileAnswers = {{DialogAnswer::Accepted, path("draft.txt")}};
    click(form->mnuExitItem);

    // Saving puts a line break after the text, so five typed characters become seven bytes.
    EXPECT_EQ(readFile("draft.txt"), "draft\r\n");
    EXPECT_EQ(programEnds, 1);
}

TEST_F(PenwickStartup, ExitWithNothingUnsavedAsksNothing) {
    start();
    openFile("doc.txt", "text");
    click(form->mnuExitItem);

    // Opening a file does not count as a change, so no answer has to be queued.
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(programEnds, 1);
}

TEST_F(PenwickStartup, FailedDocumentWriteAtShutdownKeepsTheWindow) {
    start();
    type("draft");
    // The folder "missing" does not exist, so the write fails. The first answer is for the
    // question about saving, the second for the error box.
    const std::string target = path("missing/draft.txt");
    desktop.msgBoxAnswers = {msgbox::Ok, msgbox::Ok};
    desktop.fileAnswers = {{DialogAnswer::Accepted, target}};
    click(form->mnuExitItem);
    // Runs any pending deletion first; otherwise a window about to go would still pass the check
    // of `form` below.
    flushDeletes();

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].title, "Error");
    EXPECT_NE(desktop.msgBoxes[1].prompt.find(target), std::string::npos);
    EXPECT_EQ(programEnds, 0);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->txtContent->Text(), "draft");
    // The "Save" mark stays, so the text still counts as unsaved.
    EXPECT_EQ(form->txtContent->Tag, "Save");
}

TEST_F(PenwickStartup, UnwritableSettingsAtShutdownAreReportedAndThePromptFollows) {
    start();
    // Blocked only after the start, which would otherwise report the file itself and use up an
    // answer.
    blockWrites("font.dat");
    type("draft");
    desktop.msgBoxAnswers = {msgbox::Ok, msgbox::Cancel};
    click(form->mnuExitItem);

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Error");
    EXPECT_NE(desktop.msgBoxes[0].prompt.find(path("font.dat")), std::string::npos);
    EXPECT_EQ(desktop.msgBoxes[1].prompt, "The document is not saved, save now?");
    // Lost settings do not keep the window open, unlike a document that could not be written.
    EXPECT_EQ(programEnds, 1);
}

// The check first sets another program name, so setUpApplication has to set "penwick" itself. Only
// then does a save recognise the leftover ".big.txt.penwick-save-Ab12Cd" as its own and remove it.
TEST(PenwickApplication, EndsWithItsLastFormNamesItsEntryAndSurvivesTheFileSizeLimit) {
    support::expectApplicationSetUp(setUpApplication, "penwick", "org.example.penwick");
}
