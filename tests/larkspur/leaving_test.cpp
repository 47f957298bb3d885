/*
 * Leaves the editor by its Exit item or by closing its window, and checks what is asked, what
 * reaches the disk and whether the program ends. Leaving has an order that the tests pin down:
 * changed text is offered for saving first, then the size file is written, then the state file. A
 * failed write of a system file stops what comes after it, while a failed settings write is
 * reported and the program still ends. Since the window can be gone afterwards, values needed from
 * it are collected before leave().
 */
#include <QCoreApplication>

#include "files/settings.h"
#include "files/textfile.h"
#include "larkspur_fixture.h"

using namespace larkspur;
using namespace files;

namespace {

using LeavingTest = LarkspurTest;

// Height, width, top and left of an earlier run. A size file that leaving must not touch still has
// to hold exactly this.
const char* const kOldSize = " 4500 \r\n 6000 \r\n 900 \r\n 600 \r\n";
const char* const kPrompt = "Do you want to save change?";

// Builds the size file expected for the window as it is now, in the file's own order. A height of
// 5010 gives the line " 5010 " followed by CR LF.
std::string sizeLines(const Form1& window) {
    std::string bytes;
    for (double value : {window.Height(), window.Width(), window.Top(), window.Left()}) {
        bytes += SettingValue::single(static_cast<float>(value)).settingLine() + "\r\n";
    }
    return bytes;
}

enum class Way { Exit, Close };

// GoogleTest finds this by argument type and uses it to show the value in failure output.
void PrintTo(Way way, std::ostream* os) {
    *os << (way == Way::Exit ? "Exit" : "Close");
}

// Both ways act at once, but a window deleted with deleteLater goes away when its deferred delete
// event is delivered. No event loop runs here, so these events are sent by hand, and a QPointer to
// the window may be null on return.
void leave(Form1* window, Way way) {
    if (way == Way::Exit) {
        window->mnuItemExit->action()->trigger();
    } else {
        window->Unload();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct StateCase {
    const char* name;
    // 0 is normal, 1 minimized and 2 maximized, as the case names below show.
    int windowState;
    Way way;
    bool sizeWritten;
    const char* stateLine;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class LeavingStateTest : public LarkspurTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(LeavingStateTest, WritesTheSizeOnlyInTheNormalState) {
    const StateCase& c = GetParam();
    configureAll();
    start();
    // Written after the start, so that the window doesn't take these values over and the test can
    // tell an untouched file from a new one.
    writeDrive(sizeFile, kOldSize);
    ASSERT_TRUE(form->setWindowState(static_cast<toolkit::Form::State>(c.windowState)));
    const std::string current = sizeLines(*form);

    leave(form, c.way);

    EXPECT_EQ(readDrive(sizeFile), c.sizeWritten ? current : kOldSize);
    EXPECT_EQ(readDrive(stateFile), c.stateLine);
    EXPECT_EQ(programEnds, 1);
    EXPECT_TRUE(desktop.msgBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    States, LeavingStateTest,
    ::testing::Values(StateCase{"ExitNormal", 0, Way::Exit, true, " 0 \r\n"},
                      StateCase{"ExitMaximized", 2, Way::Exit, false, " 2 \r\n"},
                      StateCase{"ExitMinimized", 1, Way::Exit, false, " 1 \r\n"},
                      StateCase{"CloseNormal", 0, Way::Close, true, " 0 \r\n"},
                      StateCase{"CloseMinimized", 1, Way::Close, false, " 1 \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LeavingTest, GeometryWrittenAtExitIsRestoredAtTheNextStart) {
    configureAll();
    start();
    ASSERT_TRUE(form->setHeight(5010));
    ASSERT_TRUE(form->setWidth(7005));
    ASSERT_TRUE(form->setTop(1500));
    ASSERT_TRUE(form->setLeft(1200));
    leave(form, Way::Exit);
    EXPECT_EQ(readDrive(sizeFile), " 5010 \r\n 7005 \r\n 1500 \r\n 1200 \r\n");
    EXPECT_EQ(readDrive(stateFile), " 0 \r\n");
    // Deletes the first window if it still exists; deleting a null pointer does nothing.
    delete form.data();

    start();
    // 15 twips are one pixel, so the restored value may be off by a pixel at the most.
    EXPECT_NEAR(form->Height(), 5010, 15);
    EXPECT_NEAR(form->Width(), 7005, 15);
    EXPECT_NEAR(form->Top(), 1500, 15);
    EXPECT_NEAR(form->Left(), 1200, 15);
}

struct SaveCase {
    const char* name;
    Way way;
    bool systemFile;
    // Empty when the text must be written without a dialog; otherwise the path is a bare name that
    // the test moves into its temporary folder.
    std::optional<ScriptedDesktop::FileAnswer> saveDialog;
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class LeavingWithChangesTest : public LarkspurTest,
                               public ::testing::WithParamInterface<SaveCase> {};

TEST_P(LeavingWithChangesTest, AsksOnceSavesAndStillLeaves) {
    const SaveCase& c = GetParam();
    if (c.systemFile) {
        startWithConfigSys("FILES=30\r\n");
    } else {
        configureAll();
        start();
    }
    form->txtFile->setText("FILES=40");
    desktop.msgBoxAnswers.push_back(msgbox::Yes);
    std::string chosen;
    if (c.saveDialog) {
        ScriptedDesktop::FileAnswer answer = *c.saveDialog;
        // An accepted answer with an empty path stays empty, because filePath() would turn it into
        // a path to the folder.
        if (answer.answer == DialogAnswer::Accepted && !answer.path.empty()) {
            chosen = answer.path =
                folder.filePath(QString::fromStdString(answer.path)).toStdString();
        }
        desktop.fileAnswers.push_back(answer);
    }

    leave(form, c.way);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, kPrompt);
    EXPECT_EQ(desktop.msgBoxes[0].title, "Larkspur");
    EXPECT_EQ(desktop.msgBoxes[0].buttons, msgbox::YesNo);
    EXPECT_EQ(desktop.fileDialogs.size(), c.saveDialog ? 1u : 0u);
    if (c.systemFile) {
        EXPECT_EQ(readDrive("c:\\config.sys"), "FILES=40\r\n");
    }
    // Without a chosen path there is no file to look at, yet the checks below still demand that
    // the program ends.
    if (!chosen.empty()) {
        EXPECT_EQ(readHostFile(chosen), "FILES=40\r\n");
    }
    EXPECT_EQ(readDrive(stateFile), " 0 \r\n");
    EXPECT_EQ(programEnds, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeavingWithChangesTest,
    ::testing::Values(SaveCase{"ExitSystemFile", Way::Exit, true, std::nullopt},
                      SaveCase{"CloseSystemFile", Way::Close, true, std::nullopt},
                      SaveCase{"ExitSaved", Way::Exit, false,
                               ScriptedDesktop::FileAnswer{DialogAnswer::Accepted, "saved.txt"}},
                      SaveCase{"ExitCancelled", Way::Exit, false,
                               ScriptedDesktop::FileAnswer{DialogAnswer::Cancelled, ""}},
                      SaveCase{"CloseCancelled", Way::Close, false,
                               ScriptedDesktop::FileAnswer{DialogAnswer::Cancelled, ""}},
                      SaveCase{"CloseNoName", Way::Close, false,
                               ScriptedDesktop::FileAnswer{DialogAnswer::Accepted, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LeavingTest, UnchangedOrAnsweredNoWritesOnlyTheGeometry) {
    startWithConfigSys("FILES=30\r\n");
    leave(form, Way::Exit);
    EXPECT_TRUE(desktop.msgBoxes.empty());
    EXPECT_EQ(programEnds, 1);
    delete form.data();

    start();
    click(form->mnuitemconsys);
    form->txtFile->setText("FILES=40");
    desktop.msgBoxAnswers.push_back(msgbox::No);
    leave(form, Way::Close);
    // Both runs share one counter and one message list: the first end came without a question, the
    // second adds one of each.
    EXPECT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(readDrive("c:\\config.sys"), "FILES=30\r\n");
    EXPECT_EQ(programEnds, 2);
}

TEST_F(LeavingTest, SystemFileDeletedToEmptyIsWrittenAsALineEndOnly) {
    startWithConfigSys("FILES=30\r\n");
    form->txtFile->setText("");
    desktop.msgBoxAnswers.push_back(msgbox::Yes);
    leave(form, Way::Exit);
    // The line end added on saving is what remains of an empty text.
    EXPECT_EQ(readDrive("c:\\config.sys"), "\r\n");
}

class FailedStraightWriteTest : public LarkspurTest, public ::testing::WithParamInterface<Way> {};

TEST_P(FailedStraightWriteTest, StopsLeavingSoThatNothingIsLost) {
    startWithConfigSys("FILES=30\r\n");
    form->txtFile->setText("FILES=40");
    blockWrites("c:\\config.sys");
    // Yes to the question about saving, then Ok for the message that it failed.
    desktop.msgBoxAnswers = {msgbox::Yes, msgbox::Ok};

    leave(form, GetParam());

    // Has to come first, since the checks below go through the window.
    ASSERT_FALSE(form.isNull());
    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[1].title, "Larkspur !");
    EXPECT_NE(desktop.msgBoxes[1].prompt.find("c:\\config.sys"), std::string::npos);
    EXPECT_EQ(programEnds, 0);
    EXPECT_TRUE(form->isLoaded());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->txtFile->Text(), "FILES=40");
    EXPECT_TRUE(form->document.pathKnown);
    // Settings are written after the document, so a stopped leave has no state file.
    EXPECT_FALSE(readDrive(stateFile).has_value());
}

INSTANTIATE_TEST_SUITE_P(Ways, FailedStraightWriteTest, ::testing::Values(Way::Exit, Way::Close),
                         [](const auto& info) {
                             return std::string(info.param == Way::Exit ? "Exit" : "Close");
                         });

struct UnwritableCase {
    const char* name;
    Way way;
    const char* blocked;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableSettingsTest : public LarkspurTest,
                               public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableSettingsTest, SaysSoOnceAndStillLeaves) {
    const UnwritableCase& c = GetParam();
    configureAll();
    start();
    // Blocked after the start, so that startup itself meets no obstacle.
    blockWrites(c.blocked);
    desktop.msgBoxAnswers.push_back(msgbox::Ok);

    leave(form, c.way);

    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    const ScriptedDesktop::MsgBoxCall& message = desktop.msgBoxes[0];
    EXPECT_EQ(message.prompt.rfind("The settings could not be saved.\n\"", 0), 0u)
        << message.prompt;
    EXPECT_NE(message.prompt.find(std::string("\"") + c.blocked + "\": "), std::string::npos)
        << message.prompt;
    // A folder stands where the file should be, and the message has to give that as the reason.
    EXPECT_NE(message.prompt.find("folder"), std::string::npos) << message.prompt;
    EXPECT_EQ(message.title, "Error");
    EXPECT_EQ(message.buttons, msgbox::OkOnly);
    EXPECT_EQ(programEnds, 1);
    if (std::string(c.blocked) == sizeFile) {
        // The state file is not written when the size file fails.
        EXPECT_FALSE(readDrive(stateFile).has_value());
    } else {
        // The size file comes first, so it is there when the state file fails.
        EXPECT_TRUE(readDrive(sizeFile).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, UnwritableSettingsTest,
                         ::testing::Values(UnwritableCase{"SizeFileAtExit", Way::Exit, sizeFile},
                                           UnwritableCase{"SizeFileAtClose", Way::Close, sizeFile},
                                           UnwritableCase{"StateFileAtExit", Way::Exit, stateFile}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LeavingTest, OpenAboutBoxKeepsTheProgramRunningUntilItsOk) {
    configureAll();
    start();
    click(form->mnuItemAbout);
    ASSERT_NE(aboutBox(), nullptr);

    leave(form, Way::Close);

    EXPECT_EQ(readDrive(stateFile), " 0 \r\n");
    Form2* about = aboutBox();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    // The editor has been closed, but the program counts as ended when its last window has gone.
    EXPECT_EQ(programEnds, 0);

    about->Command1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(programEnds, 1);
}

TEST_F(LeavingTest, ExitEndsAtOnceWithTheOtherWindowsOpen) {
    configureAll();
    start();
    click(form->mnuItemAbout);
    click(form->mnuitemconfig);
    form->txtFile->setText("draft");
    desktop.msgBoxAnswers.push_back(msgbox::No);

    leave(form, Way::Exit);

    EXPECT_EQ(programEnds, 1);
    EXPECT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(readDrive(stateFile), " 0 \r\n");
    // Exit takes the about box and the configuration dialog down too, without asking anything for
    // them.
    EXPECT_TRUE(Form::loadedForms().empty());
    EXPECT_TRUE(form.isNull());
}

}  // namespace
