/*
 * Checks what the editor does from its start up to the first edit: whether it opens or asks for
 * its folders, which submenus it enables, and how it restores size, position and window state.
 * Tests put the configuration, size and state files in place first, since the window reads them
 * during start(). Restoring goes through height, width, top, left and then state, and stops at the
 * first value that can't be used. Further tests cover the text box's size, the Close item and the
 * about box.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTemporaryDir>
#include <csignal>
#include <ctime>
#include <filesystem>

#include "files/drivepath.h"
#include "files/safewrite.h"

#include "application_checks.h"
#include "larkspur_fixture.h"

using namespace larkspur;
using namespace files;

namespace {

using StartupTest = LarkspurTest;

TEST_F(StartupTest, FirstRunShowsOnlyTheConfigurationDialog) {
    start();

    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(programEnds, 0);
}

struct ConfigCase {
    const char* name;
    // A usable case needs at least four lines, because the test then reads lines[0] to lines[3].
    std::vector<std::string> lines;
    bool usable;
    // Compared just for usable cases; for the others the value has no effect.
    bool win31Enabled;
    bool cwinEnabled;
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigFileTest : public LarkspurTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigFileTest, DecidesBetweenEditorAndDialogAndSetsTheSubmenus) {
    const ConfigCase& c = GetParam();
    configure(c.lines);
    start();

    EXPECT_EQ(form->isVisible(), c.usable);
    EXPECT_EQ(configurationDialog() != nullptr, !c.usable);
    EXPECT_TRUE(desktop.msgBoxes.empty());
    if (c.usable) {
        EXPECT_EQ(form->folders().bootDrive, c.lines[0]);
        EXPECT_EQ(form->folders().win95Folder, c.lines[1]);
        EXPECT_EQ(form->folders().win31Folder, c.lines[2]);
        EXPECT_EQ(form->folders().chineseWinFolder, c.lines[3]);
        // A submenu is enabled when its folder line is not empty.
        EXPECT_EQ(form->win31->Enabled(), c.win31Enabled);
        EXPECT_EQ(form->cwin->Enabled(), c.cwinEnabled);
        for (MenuItem* item : {form->mnuitemautobat, form->mnuitemautodos, form->mnuitemconsys,
                               form->mnuitemcondos, form->mnuitemwin95}) {
            EXPECT_TRUE(item->Enabled()) << item->Caption();
        }
    }
}

// An optional folder may be empty but its line must exist: three lines bring up the dialog, while
// four with the last two empty open the editor. A fifth line changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Variants, ConfigFileTest,
    ::testing::Values(
        ConfigCase{"ThreeLines", {"c", "c:\\win95", "c:\\windows"}, false, true, true},
        ConfigCase{"Empty", {}, false, true, true},
        ConfigCase{"OptionalFoldersEmpty", {"c", "c:\\win95", "", ""}, true, false, false},
        ConfigCase{"AllFour", {"d", "d:\\win95", "c:\\windows", "c:\\cwin"}, true, true, true},
        ConfigCase{"OnlyChinese", {"c", "c:\\win95", "", "c:\\cwin"}, true, false, true},
        ConfigCase{"ExtraLinesIgnored", {"c", "c:\\w", "c:\\x", "", "junk"}, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes a multiple of 15 twips, so that whole pixels hold them exactly.
const double kSizes[4] = {5010, 7005, 1500, 1200};
const char* const kSizeFile = " 5010 \r\n 7005 \r\n 1500 \r\n 1200 \r\n";

struct GeometryCase {
    const char* name;
    std::optional<std::string> sizeFile;
    std::optional<std::string> stateFile;
    int appliedSizes;  // how many of height, width, top, left; -1: not compared
    int windowState;
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

class GeometryRestoreTest : public LarkspurTest,
                            public ::testing::WithParamInterface<GeometryCase> {};

std::vector<double> outerGeometry(const Form1& window) {
    return {window.Height(), window.Width(), window.Top(), window.Left()};
}

TEST_P(GeometryRestoreTest, AppliesWhatIsReadableAndStopsAtTheFirstFailure) {
    const GeometryCase& c = GetParam();
    QTemporaryDir otherData;
    // A second window with its own data folder and no size file shows the geometry the form has by
    // design, which is what stays for values not restored. It gets a copy of the configuration, or
    // it would open the dialog instead.
    Form1 designed(desktop, otherData.path().toStdString());
    configure({"c", "c:\\win95", "", ""});
    std::filesystem::copy_file(host(configFile),
                               hostPath(configFile, otherData.path().toStdString()));
    designed.Show();
    const std::vector<double> designedGeometry = outerGeometry(designed);

    if (c.sizeFile) {
        writeDrive(sizeFile, *c.sizeFile);
    }
    if (c.stateFile) {
        writeDrive(stateFile, *c.stateFile);
    }
    start();

    EXPECT_EQ(static_cast<int>(form->WindowState()), c.windowState);
    if (c.appliedSizes >= 0) {
        const std::vector<double> restored = outerGeometry(*form);
        for (int i = 0; i < 4; ++i) {
            // With appliedSizes 1, the height must be 5010 while width, top and left keep the
            // designed values.
            const double expected = i < c.appliedSizes ? kSizes[i] : designedGeometry[i];
            EXPECT_NEAR(restored[i], expected, 15) << "value " << i;
        }
    }
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

// A size file that can't be used to its end also keeps the state from being applied, so those
// cases have state 1 on disk and still expect 0. Values before the bad one stay: a top of 990000
// twips, 66000 pixels down, leaves height and width restored and gives 2. The minimized and
// maximized cases compare the state alone.
INSTANTIATE_TEST_SUITE_P(
    Variants, GeometryRestoreTest,
    ::testing::Values(
        GeometryCase{"SizeAndNormalState", kSizeFile, " 0 \r\n", 4, 0},
        GeometryCase{"SizeWithoutState", kSizeFile, std::nullopt, 4, 0},
        GeometryCase{"BlanksDoNotMatter", "5010\r\n7005 \r\n  1500\r\n1200", "0", 4, 0},
        GeometryCase{"StateWithoutSize", std::nullopt, " 1 \r\n", 0, 0},
        GeometryCase{"SizeTooShort", " 5010 \r\n 7005 \r\n 1500 \r\n", " 1 \r\n", 0, 0},
        GeometryCase{"SecondLineEmpty", " 5010 \r\n\r\n 1500 \r\n 1200 \r\n", " 1 \r\n", 1, 0},
        GeometryCase{"SecondLineNoNumber", " 5010 \r\n wide \r\n 1500 \r\n 1200 \r\n", " 1 \r\n", 1,
                     0},
        GeometryCase{"PositionOffEveryScreen", " 5010 \r\n 7005 \r\n 990000 \r\n 1200 \r\n",
                     " 1 \r\n", 2, 0},
        GeometryCase{"HeightBeyondAnyWindow", " 1e30 \r\n 7005 \r\n 1500 \r\n 1200 \r\n", " 1 \r\n",
                     0, 0},
        GeometryCase{"PositionBeyondAnyScreen", " 5010 \r\n 7005 \r\n 1e30 \r\n 1200 \r\n",
                     " 1 \r\n", 2, 0},
        GeometryCase{"NoSize", " 0 \r\n 0 \r\n 0 \r\n 0 \r\n", " 1 \r\n", 0, 0},
        GeometryCase{"SizeBeyondEveryScreen", " 1E+07 \r\n 1E+07 \r\n-33225 \r\n-29910 \r\n",
                     " 1 \r\n", 0, 0},
        GeometryCase{"Minimized", kSizeFile, " 1 \r\n", -1, 1},
        GeometryCase{"Maximized", kSizeFile, " 2 \r\n", -1, 2},
        GeometryCase{"StateFileEmpty", kSizeFile, "", 4, 0},
        GeometryCase{"NoWindowState", kSizeFile, " 7 \r\n", 4, 0},
        GeometryCase{"StateNoNumber", kSizeFile, "max\r\n", 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The window comes back where the size file puts it, to the pixel, whoever
// restores it: no creep from one maximized run to the next.
class MaximizedStartTest : public LarkspurTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MaximizedStartTest, KeepsTheRestoredNormalGeometry) {
    const bool byProgram = GetParam();
    configureAll();
    writeDrive(sizeFile, kSizeFile);
    writeDrive(stateFile, " 2 \r\n");
    start();
    ASSERT_EQ(form->WindowState(), toolkit::Form::State::Maximized);

    if (byProgram) {
        ASSERT_TRUE(form->setWindowState(toolkit::Form::State::Normal));
    } else {
        form->showNormal();  // the window's own button, past the program
    }
    // QRect takes x, y, width and height in pixels, while the file has height, width, top and left
    // in twips. At 15 twips a pixel this is x 80, y 100, width 467, height 334.
    const QRect expected(1200 / 15, 1500 / 15, 7005 / 15, 5010 / 15);
    EXPECT_EQ(form->frameGeometry(), expected);
    QCoreApplication::processEvents();
    // Looked at again because pending window events could still move or resize it.
    EXPECT_EQ(form->frameGeometry(), expected);
    EXPECT_EQ(outerGeometry(*form), std::vector<double>(std::begin(kSizes), std::end(kSizes)));
}

INSTANTIATE_TEST_SUITE_P(Ways, MaximizedStartTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "ByTheProgram" : "ByTheWindow");
                         });

TEST_F(StartupTest, TextBoxFollowsTheWindowSizeUnlessRefused) {
    configureAll();
    start();
    // As built, and after a resize by the program.
    EXPECT_NEAR(form->txtFile->Height(), form->Height() - 700, 15);
    EXPECT_NEAR(form->txtFile->Width(), form->Width() - 150, 15);
    // The text box is 700 twips lower and 150 narrower than the window, so 6000 by 9000 gives 5300
    // by 8850.
    ASSERT_TRUE(form->setHeight(6000));
    ASSERT_TRUE(form->setWidth(9000));
    EXPECT_NEAR(form->txtFile->Height(), 6000 - 700, 15);
    EXPECT_NEAR(form->txtFile->Width(), 9000 - 150, 15);

    // Too low for a text box: the height is refused, and the width is left alone too.
    const double heightBefore = form->txtFile->Height();
    const double widthBefore = form->txtFile->Width();
    // 600 minus 700 would be a negative height. The width change further down resizes the window
    // again, and the refused height must hold back the new width as well.
    ASSERT_TRUE(form->setHeight(600));
    // Makes sure that the window really became this low; otherwise the checks below would prove
    // nothing.
    ASSERT_LT(form->Height(), 700);
    ASSERT_TRUE(form->setWidth(8000));
    EXPECT_EQ(form->txtFile->Height(), heightBefore);
    EXPECT_EQ(form->txtFile->Width(), widthBefore);
}

TEST_F(StartupTest, EditsEnableCloseAndTypingBackCountsAsUnchanged) {
    configureAll();
    start();
    ASSERT_FALSE(form->mnuItemClose->Enabled());

    form->txtFile->setText("x");
    EXPECT_TRUE(form->mnuItemClose->Enabled());
    EXPECT_TRUE(form->documentChanged());
    // The text is back to what it was at the start, so it counts as unchanged, yet Close stays
    // enabled: it doesn't follow documentChanged().
    form->txtFile->setText("");
    EXPECT_FALSE(form->documentChanged());
    EXPECT_TRUE(form->mnuItemClose->Enabled());
}

TEST_F(StartupTest, AboutBoxOpensModelessAndClosesOnOk) {
    configureAll();
    start();
    click(form->mnuItemAbout);
    Form2* about = aboutBox();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QPointer<Form2> watched(about);
    about->Command1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The box may be deleted or merely unloaded; the null check comes first because the pointer
    // clears itself on deletion.
    EXPECT_TRUE(watched.isNull() || !watched->isLoaded());
    // The main window is still open, so the program goes on.
    EXPECT_EQ(programEnds, 0);
}

// No fixture is needed: the helper is given the set-up function itself with the two expected
// names.
TEST(LarkspurApplication, EndsWithItsLastFormNamesItsEntryAndSurvivesTheFileSizeLimit) {
    support::expectApplicationSetUp(setUpApplication, "larkspur", "org.example.larkspur");
}

}  // namespace
