// What the view lays out and draws of lines that are hard to lay out: lines
// of characters that measure nothing, right-to-left and joined scripts,
// control characters, and lines wider than their estimate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <string>
#include <vector>

#include "files/textfile.h"
#include "text/document.h"
#include "textview_probe.h"
#include "toolkit/textlayout.h"
#include "toolkit/textview.h"
#include "watchdog.h"

using namespace toolkit;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
using testing_support::Watchdog;

// A view shown and focused in a fixed-pitch font, as the programs show it.
struct Shown {
    TextView view;
    Shown() {
        view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view.resize(800, 600);
        view.show();
        view.activateWindow();
        view.setFocus();
        QApplication::processEvents();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    void key(Qt::Key key, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&view, &down);
        settle();
    }
    void click(QPoint at) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    QImage grab() { return view.viewport()->grab().toImage(); }
};

// Pixels darker than the background between two x positions of the first row.
int inkIn(const QImage& image, int left, int right, int top, int bottom) {
    int ink = 0;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y) {
        for (int x = std::max(0, left); x < std::min(image.width(), right); ++x) {
            ink += qGray(image.pixel(x, y)) < 160;
        }
    }
    return ink;
}

// The same text drawn by Qt on its own, whole, in a left-to-right box.
QImage reference(const QString& text, const QFont& font, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine row = layout.createLine();
    row.setLineWidth(size.width());
    layout.endLayout();
    QPainter painter(&image);
    painter.setPen(Qt::black);
    layout.draw(&painter, QPointF(0, 0));
    return image;
}

std::vector<quint32> glyphsOf(const QTextLayout& layout) {
    std::vector<quint32> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) {
            glyphs.push_back(glyph);
        }
    }
    return glyphs;
}

std::vector<quint32> shapedGlyphs(const QString& text, QFont font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine().setLineWidth(1e6);
    layout.endLayout();
    return glyphsOf(layout);
}

}  // namespace

// ---- lines of characters that measure nothing

struct InvisibleLine {
    const char* name;
    std::string unit;  // repeated to 16 MB
};

class InvisibleLineTest : public ::testing::TestWithParam<InvisibleLine> {};

// Each step lays out about a screenful, however little the characters
// measure, and the layout never holds more than its bound.
TEST_P(InvisibleLineTest, OpensTakesKeysAndGoesIdleWithinBounds) {
    std::string text;
    text.reserve(16 * kMiB);
    while (text.size() + GetParam().unit.size() <= 16 * kMiB) {
        text += GetParam().unit;
    }
    Watchdog dog(60, 400 * static_cast<long>(kMiB));
    Shown shown;
    const TextLayout& layout = TextViewProbe::layout(shown.view);
    // Four segments a row at most, and a row or two more for the caret's scroll.
    const std::size_t perStep = 40 * (TextLayout::kRowReach / TextLayout::kSegment + 2);
    std::size_t made = 0;
    auto bounded = [&](const char* step) {
        dog.step(step);
        EXPECT_LE(TextViewProbe::layoutsMade(layout) - made, perStep) << step;
        EXPECT_LE(TextViewProbe::charsHeld(layout), layout.charsBound()) << step;
        made = TextViewProbe::layoutsMade(layout);
    };
    dog.step("open");
    shown.view.setText(std::move(text));
    shown.settle();
    bounded("open");
    const std::size_t chars = shown.view.document().charCount();
    shown.key(Qt::Key_End);
    EXPECT_EQ(shown.view.caretPosition(), chars);
    bounded("End");
    shown.key(Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(shown.view.document().charCount(), chars + 1);
    bounded("a typed letter");
    shown.key(Qt::Key_Home);
    EXPECT_EQ(shown.view.caretPosition(), 0u);
    bounded("Home");
    for (int x : {5, 300, 790}) {
        shown.click(QPoint(x, 8));
        bounded("a click");
    }
    shown.view.horizontalScrollBar()->setValue(shown.view.horizontalScrollBar()->maximum());
    shown.settle();
    bounded("scrolled to the end");
}

INSTANTIATE_TEST_SUITE_P(SixteenMegabytes, InvisibleLineTest,
                         ::testing::Values(InvisibleLine{"Nul", std::string(1, '\0')},
                                           InvisibleLine{"StartOfHeading", "\x01"},
                                           InvisibleLine{"ZeroWidthSpace", "\xE2\x80\x8B"},
                                           InvisibleLine{"CombiningAcute", "\xCC\x81"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Laying out, with no paint in between, never holds more than the bound:
// segments all along many long lines, and rows of every line when wrapping.
TEST(LayoutBound, HoldsAtEveryStepNotOnlyAfterAPaint) {
    std::string text;
    for (int line = 0; line < 100; ++line) {
        text += std::string(5 * TextLayout::kSegment, static_cast<char>('a' + line % 26)) + "\r\n";
    }
    text::Document document;
    document.setText(std::move(text));
    TextLayout layout(document);
    layout.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    std::size_t most = 0;
    for (bool wrap : {false, true}) {
        layout.setWrapWidth(wrap ? 400 : 0);
        for (std::size_t line = 0; line < document.lineCount(); ++line) {
            for (std::size_t i = 0; i < layout.segmentCount(line); ++i) {
                layout.segment(line, i);
                most = std::max(most, TextViewProbe::charsHeld(layout));
            }
            layout.xOf(line, layout.lineLength(line));
            most = std::max(most, TextViewProbe::charsHeld(layout));
        }
        EXPECT_LE(most, layout.charsBound()) << (wrap ? "wrapped" : "whole lines");
    }
}

// The largest file the programs read: 2 GiB less a byte, all NUL, read from
// a sparse file as a program reads it.
TEST(LargestNulFile, OpensTakesKeysAndGoesIdleWithinBounds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("zeros")).toStdString();
    const off_t size = static_cast<off_t>(files::kMaxTextFileSize) - 1;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    files::TextFileRead read = files::readTextFile(path);
    ASSERT_TRUE(read.complete) << read.error;
    EXPECT_EQ(read.text.size(), static_cast<std::size_t>(size) + 2);  // and a CR LF

    // The bytes are the document's; what the view adds is bounded.
    Watchdog dog(120, 300 * static_cast<long>(kMiB));
    Shown shown;
    dog.step("open");
    shown.view.setText(std::move(read.text));
    shown.settle();
    const std::size_t chars = shown.view.document().charCount();
    EXPECT_EQ(chars, static_cast<std::size_t>(size) + 1);
    dog.step("End");
    shown.key(Qt::Key_End);
    shown.key(Qt::Key_Up);
    shown.key(Qt::Key_End);
    EXPECT_EQ(shown.view.caretPosition(), static_cast<std::size_t>(size));
    EXPECT_TRUE(shown.view.viewport()->rect().contains(shown.view.caretRect()))
        << "the caret is off screen at the end of the line";
    dog.step("a typed letter");
    shown.key(Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(shown.view.document().charCount(), chars + 1);
    dog.step("Home");
    shown.key(Qt::Key_Home);
    EXPECT_EQ(shown.view.caretPosition(), 0u);
    dog.step("a click");
    shown.click(QPoint(300, 8));
    EXPECT_GT(shown.view.caretPosition(), 0u);
    EXPECT_LE(TextViewProbe::charsHeld(TextViewProbe::layout(shown.view)),
              TextViewProbe::layout(shown.view).charsBound());
}

// ---- scripts and characters as Qt draws them

struct Script {
    const char* name;
    const char* utf8;
};

class RightToLeftTest : public ::testing::TestWithParam<Script> {};

// A line that starts right to left is drawn as Qt lays it out in a
// left-to-right box as wide as the view: right-aligned, not beyond the
// right edge; also once typed into.
TEST_P(RightToLeftTest, IsDrawnRightAlignedAsInALeftToRightBox) {
    Shown shown;
    const QString text = QString::fromUtf8(GetParam().utf8);
    shown.view.setText(std::string(GetParam().utf8));
    shown.settle();
    const int height = TextViewProbe::layout(shown.view).lineHeight();
    const QImage alone =
        reference(text, TextViewProbe::layout(shown.view).font(), QSize(2000, height));
    const int want = inkIn(alone, 0, alone.width(), 0, height);
    ASSERT_GT(want, 0);
    const int width = shown.view.viewport()->width();
    for (const char* step : {"shown", "typed into"}) {
        const QImage drawn = shown.grab();
        EXPECT_GT(inkIn(drawn, 0, width, 0, height + 8), want / 2) << step;
        // Its right end in the last few pixels; nothing in the left half.
        EXPECT_GT(inkIn(drawn, width - 12, width, 0, height + 8), 0) << step;
        EXPECT_EQ(inkIn(drawn, 0, width / 2, 0, height + 8), 0) << step;
        shown.key(Qt::Key_End);
        shown.view.insertText(QStringLiteral("\u05D0"));  // alef
        shown.settle();
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, RightToLeftTest,
                         ::testing::Values(Script{"Hebrew", "שלום עולם abc"},
                                           Script{"Arabic", "مرحبا بالعالم abc"},
                                           Script{"HebrewAlone", "שלום"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ShapingTest : public ::testing::TestWithParam<Script> {};

// Joined Arabic letters, and brackets mirrored in a right-to-left run: the
// glyphs are those of the text shaped as Qt shapes it.
TEST_P(ShapingTest, GlyphsAreThoseOfShapedText) {
    const QString text = QString::fromUtf8(GetParam().utf8);
    text::Document document;
    document.setText(std::string(GetParam().utf8));
    TextLayout layout(document);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    layout.setFont(font);
    font.setStyleStrategy(QFont::PreferDefault);
    QFont unshaped = font;
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    const std::vector<quint32> want = shapedGlyphs(text, font);
    if (want == shapedGlyphs(text, unshaped)) {
        GTEST_SKIP() << "no font here shapes this text differently";
    }
    EXPECT_EQ(glyphsOf(layout.segment(0, 0).layout), want);
}

INSTANTIATE_TEST_SUITE_P(Runs, ShapingTest,
                         ::testing::Values(Script{"ArabicJoins", "مرحبا"},
                                           Script{"BracketsInHebrew", "(עולם)"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Control {
    const char* name;
    std::string bytes;
};

class ControlCharacterTest : public ::testing::TestWithParam<Control> {};

// Each control character, and a line or paragraph separator, is a visible box
// as wide as a letter, so the caret visibly moves over it.
TEST_P(ControlCharacterTest, IsAVisibleBoxOfOrdinaryWidth) {
    Shown shown;
    shown.view.setText("a" + GetParam().bytes + "b");
    shown.settle();
    const TextLayout& layout = TextViewProbe::layout(shown.view);
    shown.view.setCaretPosition(1);
    const int left = shown.view.caretRect().right() + 1;
    shown.view.setCaretPosition(2);
    const int right = shown.view.caretRect().left();
    EXPECT_GE(right - left + 1, layout.averageCharWidth() / 2);
    EXPECT_GT(inkIn(shown.grab(), left, right, 0, layout.lineHeight() + 8), 0)
        << "nothing drawn for it";
}

INSTANTIATE_TEST_SUITE_P(Bytes, ControlCharacterTest,
                         ::testing::Values(Control{"EndOfFile", "\x1A"},
                                           Control{"StartOfHeading", "\x01"},
                                           Control{"Delete", "\x7F"},
                                           Control{"Nul", std::string(1, '\0')},
                                           Control{"LineSeparator", "\xE2\x80\xA8"},
                                           Control{"ParagraphSeparator", "\xE2\x80\xA9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the horizontal scroll range

class ScrollRangeTest : public ::testing::TestWithParam<Script> {};

// Letters wider than the font's average: the range follows what painting
// measures, so the bar alone reaches the end of the line.
TEST_P(ScrollRangeTest, TheBarReachesTheEndOfTheLongestLine) {
    Shown shown;
    shown.view.setFont(QFont(QStringLiteral("Sans"), 12));
    std::string line;
    for (int i = 0; i < 3000; ++i) {
        line += GetParam().utf8;
    }
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    shown.view.setText("short\r\n" + line + "\r\nshort");
    shown.settle();
    QTextLayout whole(text, TextViewProbe::layout(shown.view).font());
    whole.beginLayout();
    QTextLine row = whole.createLine();
    row.setLineWidth(1e7);
    const double width = row.horizontalAdvance();
    whole.endLayout();
    ASSERT_GT(width, static_cast<double>(text.size()) *
                             TextViewProbe::layout(shown.view).averageCharWidth() +
                         shown.view.viewport()->width())
        << "the font's estimate is not short of it here";

    QScrollBar* bar = shown.view.horizontalScrollBar();
    for (int i = 0; i < 20 && bar->value() != bar->maximum(); ++i) {
        bar->setValue(bar->maximum());
        shown.settle();
    }
    bar->setValue(bar->maximum());
    shown.settle();
    EXPECT_GE(bar->value() + shown.view.viewport()->width(), width) << "end beyond the bar's reach";
    // The end is on screen, drawn: ink in the last letter's place.
    shown.view.setCaretPosition(6 + static_cast<std::size_t>(text.size()));
    const QRect end = shown.view.caretRect();
    EXPECT_TRUE(shown.view.viewport()->rect().contains(end.center()));
    const int height = TextViewProbe::layout(shown.view).lineHeight();
    EXPECT_GT(inkIn(shown.grab(), end.left() - 10, end.left(), end.top(), end.top() + height), 0);
}

INSTANTIATE_TEST_SUITE_P(Letters, ScrollRangeTest,
                         ::testing::Values(Script{"Wide", "W"}, Script{"Han", "漢字"}),
                         [](const auto& info) { return std::string(info.param.name); });
