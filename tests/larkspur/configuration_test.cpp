/*
 * Drives the configuration dialog, Form3, and checks what its OK button writes to configFile and
 * hands on to the editor form. When nothing is configured, start brings up the dialog while the
 * editor stays hidden; after configureAll the editor shows, and the dialog comes from the menu.
 * Answers are queued in desktop.msgBoxAnswers before the click that raises the messages, and the
 * recorded boxes, the file and form->folders() are read afterwards. A refused or failed OK must
 * leave the dialog loaded with the editor's folders unchanged.
 */
#include <QApplication>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "larkspur_fixture.h"

using namespace larkspur;

namespace {

using ConfigurationTest = LarkspurTest;

// Checked before the length of the drive: "cd" with an empty folder gets this message, not
// kTooLong.
const char* const kMissing =
    "You must enter at least the drive letter and the Windows 95 Directory.";
const char* const kTooLong = "Please Enter only the Drive Letter only";

// Sets the fields in the order in which OK writes them to the file, one line each: the drive, the
// Windows 95 folder, the Windows 3.1 folder and the fourth text.
void fill(Form3* dialog, const std::string& t1, const std::string& t2, const std::string& t3,
          const std::string& t4) {
    dialog->Text1->setText(t1);
    dialog->Text2->setText(t2);
    dialog->Text3->setText(t3);
    dialog->Text4->setText(t4);
}

TEST_F(ConfigurationTest, OkOnFirstRunWritesTheFileAndShowsTheEditor) {
    start();
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    fill(dialog, "d", "d:\\win95\\", "c:\\windows", "");
    QPointer<Form3> watched(dialog);

    dialog->Command1->click();

    // Every field gets its line end, the empty fourth one included, so the file has four lines
    // whatever was left blank.
    EXPECT_EQ(readDrive(configFile), "d\r\nd:\\win95\\\r\nc:\\windows\r\n\r\n");
    // The dialog may be deleted already or just unloaded at this point. The QPointer reads null in
    // the first case, so both are accepted.
    EXPECT_TRUE(watched.isNull() || !watched->isLoaded());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->folders().bootDrive, "d");
    EXPECT_EQ(form->folders().win95Folder, "d:\\win95\\");
    // The third text enables win31, and the empty fourth leaves cwin disabled.
    EXPECT_TRUE(form->win31->Enabled());
    EXPECT_FALSE(form->cwin->Enabled());
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(programEnds, 0);
}

// The dialog does not load the current configuration into its fields. The third one is empty
// although win31 is enabled, so pressing OK at once clears that folder in the file and disables
// the menu item.
TEST_F(ConfigurationTest, FromTheMenuShowsDesignTextsAndOkRewritesThem) {
    configureAll();
    start();
    ASSERT_TRUE(form->win31->Enabled());
    click(form->mnuitemconfig);
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Text1->Text(), "c");
    EXPECT_EQ(dialog->Text2->Text(), "c:\\win95");
    EXPECT_EQ(dialog->Text3->Text(), "");
    EXPECT_EQ(dialog->Text4->Text(), "");
    EXPECT_TRUE(form->isVisible());
    // With no modal widget the editor stays usable, which is what lets the menu item be chosen a
    // second time while the dialog is up.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    dialog->Command1->click();

    EXPECT_EQ(readDrive(configFile), "c\r\nc:\\win95\r\n\r\n\r\n");
    EXPECT_FALSE(form->win31->Enabled());
    EXPECT_FALSE(form->cwin->Enabled());
    EXPECT_EQ(configurationDialog(), nullptr);
}

TEST_F(ConfigurationTest, ChoosingItAgainBringsTheSameDialogWithWhatWasTyped) {
    configureAll();
    start();
    click(form->mnuitemconfig);
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Text3->setText("e:\\win31");

    click(form->mnuitemconfig);

    EXPECT_EQ(configurationDialog(), dialog);
    EXPECT_EQ(dialog->Text3->Text(), "e:\\win31");
    int dialogs = 0;
    // qobject_cast gives null for a form of another class, so each comparison adds 0 or 1.
    for (Form* window : Form::loadedForms()) {
        dialogs += qobject_cast<Form3*>(window) != nullptr;
    }
    EXPECT_EQ(dialogs, 1);
}

// An empty messages list means that OK goes through. text1After is compared just for refused
// cases, where written is false.
struct CheckCase {
    const char* name;
    std::string text1, text2;
    std::vector<std::string> messages;
    std::string text1After;
    bool written;
};

// GoogleTest finds this by argument lookup and shows the case's name in place of its raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigurationCheckTest : public LarkspurTest,
                               public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ConfigurationCheckTest, ChecksInOrder) {
    const CheckCase& c = GetParam();
    start();
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    fill(dialog, c.text1, c.text2, "c:\\windows", "");
    // One OK is queued for each expected message, so a case that should pass silently has no
    // answer waiting.
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        desktop.msgBoxAnswers.push_back(msgbox::Ok);
    }

    dialog->Command1->click();

    ASSERT_EQ(desktop.msgBoxes.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        EXPECT_EQ(desktop.msgBoxes[i].prompt, c.messages[i]);
        EXPECT_EQ(desktop.msgBoxes[i].title, "Larkspur");
        EXPECT_EQ(desktop.msgBoxes[i].buttons, msgbox::OkOnly);
    }
    EXPECT_EQ(readDrive(configFile).has_value(), c.written);
    if (!c.written) {
        EXPECT_EQ(configurationDialog(), dialog);
        // The two refusals differ here: a drive that is too long is cleared, while a missing entry
        // leaves the drive field as it was.
        EXPECT_EQ(dialog->Text1->Text(), c.text1After);
        EXPECT_EQ(dialog->Text2->Text(), c.text2);
        EXPECT_EQ(dialog->Text3->Text(), "c:\\windows");
        EXPECT_FALSE(form->isVisible());
    }
}

// The length is counted in characters, not bytes: \xc3\xa9 is two bytes but one letter, and is
// accepted. Blanks count too, so one blank passes as a drive and two are too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationCheckTest,
    ::testing::Values(CheckCase{"BothEmpty", "", "", {kMissing}, "", false},
                      CheckCase{"DriveEmpty", "", "c:\\win95", {kMissing}, "", false},
                      CheckCase{"FolderEmptyDriveTooLong", "cd", "", {kMissing}, "cd", false},
                      CheckCase{"DriveWithColon", "c:", "c:\\win95", {kTooLong}, "", false},
                      CheckCase{"TwoLetters", "cd", "c:\\win95", {kTooLong}, "", false},
                      CheckCase{"TwoBlanks", "  ", "c:\\win95", {kTooLong}, "", false},
                      CheckCase{"OneBlank", " ", "c:\\win95", {}, "", true},
                      CheckCase{"OneNonAsciiLetter", "\xc3\xa9", "c:\\win95", {}, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigurationTest, DriveTooLongThenOkAgainAsksForTheDrive) {
    start();
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Text1->setText("cd");
    desktop.msgBoxAnswers = {msgbox::Ok, msgbox::Ok};

    dialog->Command1->click();
    // The first OK cleared "cd", so the second finds an empty drive and gives the other message.
    dialog->Command1->click();

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, kTooLong);
    EXPECT_EQ(desktop.msgBoxes[1].prompt, kMissing);
}

TEST_F(ConfigurationTest, BlankDriveIsWrittenAsTyped) {
    start();
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    fill(dialog, " ", "c:\\win95", "", "");
    dialog->Command1->click();
    EXPECT_EQ(readDrive(configFile), " \r\nc:\\win95\r\n\r\n\r\n");
    EXPECT_EQ(form->folders().bootDrive, " ");
}

TEST_F(ConfigurationTest, EnterInAFieldPressesOk) {
    start();
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    // Enter is sent to the last field, not to the button, and writes the texts the dialog starts
    // with.
    QTest::keyClick(dialog->Text4, Qt::Key_Return);
    EXPECT_EQ(readDrive(configFile), "c\r\nc:\\win95\r\n\r\n\r\n");
    EXPECT_TRUE(form->isVisible());
}

// The new drive and the empty third field differ from the configured ones. Taking over the folders
// before the write had succeeded would therefore show in bootDrive and in win31.
TEST_F(ConfigurationTest, UnwritableFileIsReportedAndTheDialogKeepsItsTexts) {
    configureAll();
    start();
    const FolderConfig before = form->folders();
    click(form->mnuitemconfig);
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    fill(dialog, "e", "e:\\win95", "", "");
    blockWrites(configFile);
    desktop.msgBoxAnswers.push_back(msgbox::Ok);

    dialog->Command1->click();

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur");
    EXPECT_NE(desktop.msgBoxes[0].prompt.find("c:\\Larkspur.cfg"), std::string::npos);
    EXPECT_EQ(configurationDialog(), dialog);
    EXPECT_EQ(dialog->Text1->Text(), "e");
    EXPECT_EQ(dialog->Text2->Text(), "e:\\win95");
    EXPECT_EQ(form->folders().bootDrive, before.bootDrive);
    EXPECT_EQ(form->folders().win31Folder, before.win31Folder);
    EXPECT_TRUE(form->win31->Enabled());
}

TEST_F(ConfigurationTest, CloseAskedByTheWindowSystemIsRefused) {
    start();
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->windowHandle(), nullptr);

    // As a window manager's close button would.
    dialog->windowHandle()->close();
    // Carries out any deleteLater now, since no event loop runs here. Without it a dialog that was
    // on its way out would still pass the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(configurationDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(programEnds, 0);
}

TEST_F(ConfigurationTest, ClosesTogetherWithTheEditorWindow) {
    configureAll();
    start();
    click(form->mnuitemconfig);
    ASSERT_NE(configurationDialog(), nullptr);

    EXPECT_TRUE(form->Unload());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(configurationDialog(), nullptr);
    EXPECT_TRUE(Form::loadedForms().empty());
    // Two windows went, but the program's end is counted once.
    EXPECT_EQ(programEnds, 1);
}

TEST_F(ConfigurationTest, OkAfterTheEditorWindowIsGoneOnlyClosesTheDialog) {
    configureAll();
    start();
    click(form->mnuitemconfig);
    // A QPointer, because the dialog may delete itself once OK is pressed.
    QPointer<Form3> dialog = configurationDialog();
    ASSERT_FALSE(dialog.isNull());
    const std::optional<std::string> config = readDrive(configFile);

    // Deleted outright rather than unloaded, since Unload would take the dialog along. OK then has
    // no editor to report to, and must not write the file either.
    delete form.data();
    dialog->Command1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(dialog.isNull() || !dialog->isLoaded());
    EXPECT_EQ(readDrive(configFile), config);
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

}  // namespace
