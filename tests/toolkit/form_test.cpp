/*
 * Shows real windows through Qt and checks what forms and controls report in twips, 15 to a pixel,
 * against what Qt reports in pixels. Most form tests share one small form that designs a 400 by
 * 200 pixel inner area at (100, 120) and records the handlers run on it, so a test changes
 * something and then reads the records. The expected numbers hold for 96 dpi and a screen of 800
 * by 800. What ends the program and what tells whether windows can be placed are replaceable
 * functions shared by all forms, so guard objects swap them for one test and put them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/twips.h"

using namespace toolkit;

namespace {

// What the form itself reports while its resize handler runs. The values are taken inside the
// handler, so one that ran before the new size or state was in place would show the old ones here.
struct ResizeSeen {
    double scaleWidth, scaleHeight;
    Form::State state;
};

class TestForm : public Form {
public:
    explicit TestForm(bool withMenu = true) {
        if (withMenu) {
            addItem(addMenu("&File"), "E&xit");
        }
        // Left, top, width and height in twips: 1500 / 15 = 100, 1800 / 15 = 120, 6000 / 15 = 400
        // and 3000 / 15 = 200 pixels.
        designInnerArea(1500, 1800, 6000, 3000);
    }
    std::vector<ResizeSeen> resizes;
    int loads = 0, unloads = 0, deactivations = 0, lostFocus = 0;
    // Makes the load handler call Hide() while Show() is still under way.
    bool hideInLoad = false;
    // Handed to the unload handler's cancel argument: true refuses the unload and keeps the
    // window.
    bool keepOpen = false;

protected:
    void Form_Load() override {
        ++loads;
        if (hideInLoad) {
            Hide();
        }
    }
    // Every run is kept in order, so a test can clear the list, make one change, and read the last
    // entry for the final size.
    void Form_Resize() override { resizes.push_back({ScaleWidth(), ScaleHeight(), WindowState()}); }
    void Form_Unload(bool& cancel) override {
        // Counted before the answer is given, so a refused unload counts as well.
        ++unloads;
        cancel = keepOpen;
    }
    void Form_Deactivate() override { ++deactivations; }
    void Form_LostFocus() override { ++lostFocus; }
};

// Watches the program end instead of quitting the test's event loop.
class EndWatch {
public:
    EndWatch() : saved_(Form::programEnder()) {
        // The function points back into this object, so the destructor must put the old one back.
        // Tests declare the watch before their forms; locals go in reverse order, so it is still
        // in place while a form on the stack is destroyed.
        Form::programEnder() = [this] { ++ends; };
    }
    ~EndWatch() { Form::programEnder() = saved_; }
    int ends = 0;

private:
    std::function<void()> saved_;
};

// A window system that neither places windows nor says where they are.
class NoPlacement {
public:
    NoPlacement() : saved_(Form::windowsPlaceable()) {
        // Forms ask through this shared function, so the guard has to exist before the form whose
        // behaviour it is to change.
        Form::windowsPlaceable() = [] { return false; };
    }
    ~NoPlacement() { Form::windowsPlaceable() = saved_; }

private:
    std::function<bool()> saved_;
};

// A failed ASSERT leaves only this helper, not the test that called it. Tests that read frame
// margins call this first, since the window has its frame only once it is shown.
void showAndWait(Form& form) {
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
}

}  // namespace

TEST(TwipsTest, FifteenAPixelAtNinetySixDpi) {
    EXPECT_DOUBLE_EQ(twips::perPixel(), 15.0);
    EXPECT_EQ(twips::toPixels(1500), 100);
    // Rounded to the nearest pixel: 1507 / 15 is 100.47 and gives 100, 1508 / 15 is 100.53 and
    // gives 101.
    EXPECT_EQ(twips::toPixels(1507), 100);
    EXPECT_EQ(twips::toPixels(1508), 101);
    EXPECT_DOUBLE_EQ(twips::fromPixels(7), 105.0);

    QWidget parent;
    QWidget child(&parent);
    twips::place(&child, 150, 300, 1500, 450);
    EXPECT_EQ(child.geometry(), QRect(10, 20, 100, 30));
}

TEST(FormGeometryTest, DesignedInnerAreaIsTheClientBelowTheMenuBar) {
    TestForm form;
    showAndWait(form);
    EXPECT_DOUBLE_EQ(form.ScaleWidth(), 6000);
    EXPECT_DOUBLE_EQ(form.ScaleHeight(), 3000);
    EXPECT_EQ(form.client()->size(), QSize(400, 200));
    EXPECT_EQ(form.client()->mapToGlobal(QPoint(0, 0)), QPoint(100, 120));
    const QMargins frame = form.windowHandle()->frameMargins();
    const int menuBar = form.menuBar()->height();
    EXPECT_GT(menuBar, 0);
    // Height and Width measure the outside of the window, so the menu bar and the frame come on
    // top of the 200 by 400 pixels of the inner area, whose own size leaves them out.
    EXPECT_DOUBLE_EQ(form.Height(), (200 + menuBar + frame.top() + frame.bottom()) * 15.0);
    EXPECT_DOUBLE_EQ(form.Width(), (400 + frame.left() + frame.right()) * 15.0);
    EXPECT_DOUBLE_EQ(form.Left(), (100 - frame.left()) * 15.0);
}

TEST(FormGeometryTest, OuterSizeAndPositionRoundTrip) {
    TestForm form;
    showAndWait(form);
    ASSERT_TRUE(form.setHeight(4500));
    ASSERT_TRUE(form.setWidth(7500));
    ASSERT_TRUE(form.setTop(600));
    ASSERT_TRUE(form.setLeft(900));
    // The outer rectangle in pixels: left 900 / 15 = 60, top 600 / 15 = 40, width 7500 / 15 = 500,
    // height 4500 / 15 = 300.
    EXPECT_EQ(form.frameGeometry(), QRect(60, 40, 500, 300));
    EXPECT_DOUBLE_EQ(form.Height(), 4500);
    EXPECT_DOUBLE_EQ(form.Width(), 7500);
    EXPECT_DOUBLE_EQ(form.Top(), 600);
    EXPECT_DOUBLE_EQ(form.Left(), 900);
    const QMargins frame = form.windowHandle()->frameMargins();
    EXPECT_DOUBLE_EQ(form.ScaleWidth(), (500 - frame.left() - frame.right()) * 15.0);
}

TEST(FormGeometryTest, OuterRectangleSetBeforeShowIsKept) {
    TestForm form;
    ASSERT_TRUE(form.setHeight(4500));
    ASSERT_TRUE(form.setWidth(7500));
    ASSERT_TRUE(form.setTop(600));
    ASSERT_TRUE(form.setLeft(900));
    EXPECT_DOUBLE_EQ(form.Height(), 4500);
    showAndWait(form);
    // Retried while events are handled, because the frame becomes known only with the shown window
    // and the outer rectangle may settle a little later.
    QTRY_COMPARE(form.frameGeometry(), QRect(60, 40, 500, 300));
    EXPECT_DOUBLE_EQ(form.Height(), 4500);
    EXPECT_DOUBLE_EQ(form.Left(), 900);
}

TEST(FormGeometryTest, ImpossibleValuesAreRefusedAndChangeNothing) {
    TestForm form;
    showAndWait(form);
    const QRect before = form.frameGeometry();
    EXPECT_FALSE(form.setHeight(-15));
    EXPECT_FALSE(form.setWidth(-1));
    EXPECT_FALSE(form.setLeft(20000 * 15.0));  // right of the only screen
    EXPECT_FALSE(form.setTop(-5000 * 15.0));   // above it
    // Sizes that no screen shows whole: nothing, or more than the 800x800 screen.
    EXPECT_FALSE(form.setHeight(0));
    EXPECT_FALSE(form.setWidth(0));
    // One pixel more than the screen is high; the last line of this test shows that exactly 800 is
    // still taken.
    EXPECT_FALSE(form.setHeight(801 * 15.0));
    EXPECT_FALSE(form.setWidth(1e7));
    EXPECT_EQ(form.frameGeometry(), before);
    // The window is at least 400 pixels wide, so with its left side at -300 a strip of 100 or more
    // stays on the screen.
    EXPECT_TRUE(form.setLeft(-300 * 15.0));  // partly off screen is fine
    EXPECT_TRUE(form.setHeight(800 * 15.0));
}

TEST(FormGeometryTest, MinimizedOrMaximizedRefusesSizeAndPosition) {
    TestForm form;
    showAndWait(form);
    for (Form::State state : {Form::State::Minimized, Form::State::Maximized}) {
        ASSERT_TRUE(form.setWindowState(state));
        EXPECT_EQ(form.WindowState(), state);
        const int number = static_cast<int>(state);
        EXPECT_FALSE(form.setHeight(3000)) << number;
        EXPECT_FALSE(form.setWidth(3000)) << number;
        EXPECT_FALSE(form.setTop(0)) << number;
        EXPECT_FALSE(form.setLeft(0)) << number;
        // A refused size or position must not bring the window back to normal as a side effect.
        EXPECT_EQ(form.WindowState(), state);
        ASSERT_TRUE(form.setWindowState(Form::State::Normal));
    }
    EXPECT_TRUE(form.setHeight(3000));
    EXPECT_FALSE(Form::stateFromNumber(3));
    // The cast gets past stateFromNumber, so setWindowState has to refuse an unknown number by
    // itself.
    EXPECT_FALSE(form.setWindowState(static_cast<Form::State>(3)));
}

TEST(FormGeometryTest, MaximizedBeforeShowKeepsTheNormalGeometry) {
    TestForm form;
    ASSERT_TRUE(form.setWindowState(Form::State::Maximized));
    showAndWait(form);
    EXPECT_EQ(form.WindowState(), Form::State::Maximized);
    ASSERT_TRUE(form.setWindowState(Form::State::Normal));
    // The state was asked for before the window existed, yet the designed place of the inner area
    // must survive it: 1500 and 1800 twips are (100, 120).
    QTRY_COMPARE(form.client()->mapToGlobal(QPoint(0, 0)), QPoint(100, 120));
}

// As a restore does it: the sides, then the state, before the frame is known.
// The first window of the process, so that no frame seen before helps.
TEST(FormGeometryTest, MaximizedBeforeShowComesBackToTheOuterRectangleAskedFor) {
    for (bool byProgram : {false, true}) {
        SCOPED_TRACE(byProgram ? "by the program" : "by the window system");
        TestForm form;
        ASSERT_TRUE(form.setHeight(4500));
        ASSERT_TRUE(form.setWidth(7500));
        ASSERT_TRUE(form.setTop(600));
        ASSERT_TRUE(form.setLeft(900));
        ASSERT_TRUE(form.setWindowState(Form::State::Maximized));
        showAndWait(form);
        if (byProgram) {
            ASSERT_TRUE(form.setWindowState(Form::State::Normal));
        } else {
            // This is Qt's own call and does not pass through setWindowState, so the form has to
            // bring back the outer rectangle on this way too.
            form.showNormal();  // what the window's own button does
        }
        // Compared at once, with no retry: the rectangle has to be right by the time either call
        // returns.
        EXPECT_EQ(form.frameGeometry(), QRect(60, 40, 500, 300));
        EXPECT_DOUBLE_EQ(form.Height(), 4500);
        EXPECT_DOUBLE_EQ(form.Top(), 600);
    }
}

// The window is moved behind the program's back, as such a window system may:
// what the program set or designed is what it reads back, to the twip.
TEST(FormGeometryTest, WithoutPlacementThePositionReadsBackAsGiven) {
    NoPlacement placement;
    TestForm designed;
    // Read before the window is shown or moved, as the values that must still come back
    // afterwards.
    const double designedTop = designed.Top(), designedLeft = designed.Left();
    showAndWait(designed);
    designed.move(5, 5);
    EXPECT_DOUBLE_EQ(designed.Top(), designedTop);
    EXPECT_DOUBLE_EQ(designed.Left(), designedLeft);

    TestForm form;
    // Neither value is a whole number of pixels: 1207 would read back as 1200 and 1508 as 1515 if
    // they went through pixels. Getting them exactly shows that the given twips are kept.
    ASSERT_TRUE(form.setTop(1207));
    ASSERT_TRUE(form.setLeft(1508));
    showAndWait(form);
    form.move(5, 5);
    EXPECT_DOUBLE_EQ(form.Top(), 1207);
    EXPECT_DOUBLE_EQ(form.Left(), 1508);
    // Positions are still checked when windows cannot be placed: one far off the screen is
    // refused, and so is any while maximized, and the remembered values stay.
    EXPECT_FALSE(form.setTop(-5000 * 15.0));
    ASSERT_TRUE(form.setWindowState(Form::State::Maximized));
    EXPECT_FALSE(form.setLeft(0));
    ASSERT_TRUE(form.setWindowState(Form::State::Normal));
    EXPECT_DOUBLE_EQ(form.Top(), 1207);
    EXPECT_DOUBLE_EQ(form.Left(), 1508);
    ASSERT_TRUE(form.setLeft(3000));
    EXPECT_DOUBLE_EQ(form.Left(), 3000);

    // From here the real position counts again: 5 pixels are about 75 twips, far below the 3000
    // remembered. The guard still puts back the function it saved at the start.
    Form::windowsPlaceable() = [] { return true; };
    form.move(5, 5);
    EXPECT_LT(form.Left(), 3000);
}

TEST(FormResizeTest, RunsOnShowAndBeforeEveryProgramChangeReturns) {
    TestForm form;
    form.Load();
    // Loading alone may or may not run the handler; if it did, the last run must already have seen
    // the designed width.
    EXPECT_TRUE(form.resizes.empty() || form.resizes.back().scaleWidth == 6000);
    showAndWait(form);
    ASSERT_FALSE(form.resizes.empty());
    EXPECT_DOUBLE_EQ(form.resizes.back().scaleWidth, 6000);
    EXPECT_DOUBLE_EQ(form.resizes.back().scaleHeight, 3000);

    const QMargins frame = form.windowHandle()->frameMargins();
    form.resizes.clear();
    ASSERT_TRUE(form.setWidth(9000));
    // Checked with no event loop in between, so the handler must have run inside setWidth. The
    // outer width is 9000 / 15 = 600 pixels, and the handler sees that less the frame's sides.
    ASSERT_FALSE(form.resizes.empty());
    EXPECT_DOUBLE_EQ(form.resizes.back().scaleWidth, (600 - frame.left() - frame.right()) * 15.0);

    form.resizes.clear();
    ASSERT_TRUE(form.setLeft(1500));
    ASSERT_TRUE(form.setTop(1500));
    // Moving the window changes no size, so it must not run the handler.
    EXPECT_TRUE(form.resizes.empty());

    form.resizes.clear();
    ASSERT_TRUE(form.setWindowState(Form::State::Maximized));
    ASSERT_FALSE(form.resizes.empty());
    EXPECT_EQ(form.resizes.back().state, Form::State::Maximized);
    EXPECT_GT(form.resizes.back().scaleWidth, 9000);

    form.resizes.clear();
    ASSERT_TRUE(form.setWindowState(Form::State::Minimized));
    ASSERT_FALSE(form.resizes.empty());
    EXPECT_EQ(form.resizes.back().state, Form::State::Minimized);

    form.resizes.clear();
    ASSERT_TRUE(form.setWindowState(Form::State::Normal));
    ASSERT_FALSE(form.resizes.empty());
    EXPECT_EQ(form.resizes.back().state, Form::State::Normal);
    // Back to the width set before maximizing, not to the designed 6000.
    EXPECT_DOUBLE_EQ(form.resizes.back().scaleWidth, (600 - frame.left() - frame.right()) * 15.0);
}

TEST(FormResizeTest, AStateChangeRunsNoTimerAndNoPostedEventOfOthers) {
    TestForm form;
    showAndWait(form);
    for (Form::State state :
         {Form::State::Maximized, Form::State::Minimized, Form::State::Normal}) {
        bool timerRan = false;
        bool postedRan = false;
        // The timer is due at once and the queued call is already waiting when the state changes,
        // so a setWindowState that ran the ordinary event loop to wait for the window would set
        // one of the flags.
        QTimer::singleShot(0, &form, [&] { timerRan = true; });
        QMetaObject::invokeMethod(
            &form, [&] { postedRan = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(form.setWindowState(state));
        EXPECT_EQ(form.WindowState(), state);
        EXPECT_FALSE(timerRan) << static_cast<int>(state);
        EXPECT_FALSE(postedRan) << static_cast<int>(state);
        // Both must still run later, so they were held back and not lost. It also has to happen
        // within this round, because the two functions write to variables that end with it.
        QTRY_VERIFY(timerRan && postedRan);
    }
}

TEST(FormResizeTest, RunsWhenTheUserResizes) {
    TestForm form;
    showAndWait(form);
    form.resizes.clear();
    // Qt's own resize stands in for the user and takes the size without the frame. The 250 pixels
    // include the menu bar, so only the width is compared.
    form.resize(300, 250);
    QTRY_VERIFY(!form.resizes.empty());
    EXPECT_DOUBLE_EQ(form.resizes.back().scaleWidth, 300 * 15.0);
}

TEST(FormLifeTest, LoadRunsOnceAndHideInLoadKeepsTheWindowHidden) {
    EndWatch watch;
    TestForm form;
    form.hideInLoad = true;
    form.Show();
    EXPECT_EQ(form.loads, 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.isLoaded());
    // The form is already loaded, so the load handler does not run again, its Hide() does not
    // either, and the window appears.
    form.Show();
    EXPECT_EQ(form.loads, 1);
    EXPECT_TRUE(form.isVisible());
}

TEST(FormLifeTest, UnloadRunsTheHandlerWhichMayKeepTheWindow) {
    EndWatch watch;
    // On the heap, because a form deletes itself once it is unloaded; the guarded pointer turns
    // null when that has happened.
    QPointer<TestForm> form = new TestForm;
    showAndWait(*form);
    form->keepOpen = true;
    EXPECT_FALSE(form->Unload());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(watch.ends, 0);

    form->keepOpen = false;
    form->close();  // the close box
    // One refused and one accepted unload. The form is still read after close(), so the deletion
    // must wait until events are handled.
    EXPECT_EQ(form->unloads, 2);
    EXPECT_FALSE(form->isLoaded());
    EXPECT_EQ(watch.ends, 1);
    QTRY_VERIFY(form.isNull());
}

TEST(FormLifeTest, ProgramEndsWithTheLastLoadedForm) {
    EndWatch watch;
    auto* first = new TestForm;
    auto* second = new TestForm(false);
    first->Show();
    // Loaded but never shown: it still counts as a loaded form and keeps the program going after
    // the first one has gone.
    second->Load();
    EXPECT_EQ(Form::loadedForms().size(), 2u);
    EXPECT_TRUE(first->Unload());
    EXPECT_EQ(watch.ends, 0);
    EXPECT_TRUE(second->Unload());
    EXPECT_EQ(watch.ends, 1);
    EXPECT_TRUE(Form::loadedForms().empty());
}

TEST(FormLifeTest, EndClosesEveryWindowWithNoUnload) {
    EndWatch watch;
    QPointer<TestForm> first = new TestForm;
    QPointer<TestForm> second = new TestForm(false);
    first->Show();
    second->Show();
    Form::End();
    EXPECT_EQ(watch.ends, 1);
    // End() asks no form, so none can refuse. The counters are read before events run, while both
    // objects still exist.
    EXPECT_EQ(first->unloads + second->unloads, 0);
    EXPECT_TRUE(Form::loadedForms().empty());
    QTRY_VERIFY(first.isNull() && second.isNull());
}

TEST(FormLifeTest, DeactivateWhenAnotherWindowTakesOver) {
    TestForm first;
    TestForm second(false);
    first.Show();
    // The first window must really be active before the second is shown, or it would have nothing
    // to lose.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
    second.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    QTRY_COMPARE(first.deactivations, 1);
    EXPECT_EQ(first.lostFocus, 1);
    EXPECT_EQ(second.deactivations, 0);
}

TEST(FormTest, HourglassShowsOverEveryControl) {
    TestForm form;
    form.setMousePointer(Form::Pointer::Hourglass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(form.MousePointer(), Form::Pointer::Hourglass);
    // The override cursor belongs to the whole application, so it has to be taken off again or it
    // would stay for the tests that follow.
    form.setMousePointer(Form::Pointer::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(FormTest, DecorationsBecomeWindowFlags) {
    TestForm form;
    form.setCaption("Larkspur ! Configuration");
    form.setSizable(false);
    form.setMinButton(false);
    form.setMaxButton(false);
    showAndWait(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Larkspur ! Configuration"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    // Equal limits are what keep the user from resizing the window. The program's own setWidth
    // must therefore move both limits along with the size.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_TRUE(form.setWidth(9000));  // the program may still size it
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    form.setControlBox(false);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(ControlsTest, EnterAnywhereInTheWindowPressesTheDefaultButton) {
    TestForm form;
    auto* field = new TextField(form.client());
    auto* ok = new CommandButton(form.client());
    ok->setCaption("&OK");
    ok->setDefaultButton(true);
    int clicks = 0;
    QObject::connect(ok, &CommandButton::Click, [&] { ++clicks; });
    showAndWait(form);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    // Return and the keypad's Enter are different keys in Qt, and each must reach the default
    // button although the text field has the focus.
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(ok->accessibleName(), QStringLiteral("OK"));
}

TEST(ControlsTest, CaptionsAreAccessibleNamesWithoutAccessKeys) {
    QWidget parent;
    Label label(&parent);
    label.setCaption("&Boot drive && more");
    // The caption reads back as it was given; only the accessible name drops the access key mark
    // and turns the doubled && into one &.
    EXPECT_EQ(label.Caption(), "&Boot drive && more");
    EXPECT_EQ(label.accessibleName(), QStringLiteral("Boot drive & more"));
    Frame frame(&parent);
    frame.setCaption("The Following is Optional");
    EXPECT_EQ(frame.accessibleName(), QStringLiteral("The Following is Optional"));
    TextBox box(&parent);
    EXPECT_TRUE(box.accessibleName().isEmpty());
}

TEST(ControlsTest, LabelSizesColoursAndBorder) {
    QWidget parent;
    Label label(&parent);
    EXPECT_TRUE(label.setWidth(3000));
    EXPECT_TRUE(label.setHeight(255));
    EXPECT_EQ(label.size(), QSize(200, 17));
    EXPECT_FALSE(label.setHeight(-1));
    label.setBackColor(0x00FF00);
    EXPECT_EQ(label.palette().color(QPalette::Window), QColor(0, 255, 0));
    // Without this Qt would not paint the label's background, and the colour set in the palette
    // would not be seen.
    EXPECT_TRUE(label.autoFillBackground());
    label.setBorderStyle(1);
    EXPECT_EQ(label.frameShape(), QFrame::Box);
}

TEST(ControlsTest, LineAndFramePlacedInTwips) {
    QWidget parent;
    Frame frame(&parent);
    twips::place(&frame, 120, 1680, 6615, 1575);
    Label inside(&frame);
    twips::place(&inside, 240, 480, 3255, 255);
    // A control inside a frame is placed from the frame's own corner: 120 / 15 + 240 / 15 = 8 + 16
    // across and 1680 / 15 + 480 / 15 = 112 + 32 down.
    EXPECT_EQ(inside.mapTo(&parent, QPoint(0, 0)), QPoint(8 + 16, 112 + 32));
    Line line(&parent);
    // Two end points, not a place and a size: both at height 1500, so the line is horizontal, and
    // 3000 / 15 = 200 pixels long.
    line.setEnds(0, 1500, 3000, 1500);
    EXPECT_EQ(line.frameShape(), QFrame::HLine);
    EXPECT_EQ(line.width(), 200);
}

TEST(ControlsTest, PictureIsStretchedToItsSize) {
    QWidget parent;
    Picture picture(&parent);
    QPixmap source(16, 16);
    source.fill(Qt::red);
    picture.setPicture(QIcon(source));
    // The size comes after the picture, so the 16 pixel source has to be scaled again here, to 480
    // / 15 = 32 pixels a side.
    twips::place(&picture, 0, 0, 480, 480);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    ASSERT_FALSE(picture.pixmap().isNull());
    // A pixmap's size is in device pixels, so on a screen with a ratio of 2 it would be 64 a side.
    EXPECT_EQ(picture.pixmap().size(), QSize(32, 32) * picture.devicePixelRatioF());
}
