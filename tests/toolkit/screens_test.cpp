#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/twips.h"

using namespace toolkit;

namespace {

class PlainForm : public Form {
public:
    PlainForm(double left = 1500, double top = 1500, double width = 6000, double height = 3000) {
        addItem(addMenu("&File"), "E&xit");
        designInnerArea(left, top, width, height);
    }
};

}  // namespace

// Two screens side by side: 800x600 at the origin, 1024x768 to its right.
TEST(ScreenList, APositionOnAnyScreenIsTakenOneOnNoneIsRefused) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    PlainForm form;
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.setLeft(1200 * 15.0));  // on the right screen only
    EXPECT_TRUE(form.setTop(700 * 15.0));    // below the left one, still on the right one
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(1200, 700));
    // A saved position where no screen is any longer.
    EXPECT_FALSE(form.setLeft(2000 * 15.0));
    EXPECT_FALSE(form.setTop(900 * 15.0));
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(1200, 700));
    // Moving left from there would leave it below the left screen, only 600 high.
    EXPECT_FALSE(form.setLeft(0));
    ASSERT_TRUE(form.setTop(100 * 15.0));
    EXPECT_TRUE(form.setLeft(0));
    EXPECT_FALSE(form.setTop(700 * 15.0));
}

TEST(ScaleFactor2, TwipsFollowLogicalPixels) {
    PlainForm form;
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_DOUBLE_EQ(form.devicePixelRatioF(), 2.0);
    EXPECT_DOUBLE_EQ(twips::perPixel(&form), 15.0);
    EXPECT_DOUBLE_EQ(form.ScaleWidth(), 6000);
    EXPECT_DOUBLE_EQ(form.ScaleHeight(), 3000);
    EXPECT_EQ(form.client()->width(), 400);
    ASSERT_TRUE(form.setWidth(9000));
    EXPECT_EQ(form.frameGeometry().width(), 600);
}

// 1280x1024 at a scale factor of 2 leaves 640x512 logical pixels.
TEST(ScaleFactor2, ADesignedWindowThatFitsIsMovedOntoTheScreen) {
    // Larkspur's editor as built: its inner area alone reaches down to pixel 537.
    PlainForm form(1155, 1440, 8295, 6615);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect available = form.screen()->availableGeometry();
    ASSERT_EQ(available.size(), QSize(640, 512));
    EXPECT_TRUE(available.contains(form.frameGeometry())) << form.frameGeometry().bottom();
    // A pixel clear of the edge: an odd number of device pixels would read as a pixel more.
    EXPECT_EQ(form.frameGeometry().bottom(), available.bottom() - 1);
    EXPECT_EQ(form.client()->mapToGlobal(QPoint(0, 0)).x(), 1155 / 15);
    EXPECT_DOUBLE_EQ(form.ScaleWidth(), 8295);
    EXPECT_DOUBLE_EQ(form.ScaleHeight(), 6615);
    // A restored position is left where it is, partly off the screen or not.
    ASSERT_TRUE(form.setTop(100 * 15.0));
    EXPECT_EQ(form.frameGeometry().top(), 100);
}

TEST(ScaleFactor2, PictureIsDrawnForDevicePixels) {
    PlainForm form;
    auto* picture = new Picture(form.client());
    QPixmap source(64, 64);
    source.fill(Qt::blue);
    picture->setPicture(QIcon(source));
    twips::place(picture, 0, 0, 480, 480);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    picture->setPicture(QIcon(source));
    EXPECT_EQ(picture->pixmap().size(), QSize(64, 64));
    EXPECT_DOUBLE_EQ(picture->pixmap().devicePixelRatio(), 2.0);
}
