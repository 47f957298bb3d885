// A document's bytes are read in its one character set wherever they go: the
// clipboard's flavours, SelText, a paste. A copy costs nothing until someone
// asks for it, and one that cannot get its memory says so.
#include <gtest/gtest.h>

#include <malloc.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "limited_child.h"
#include "textview_probe.h"
#include "toolkit/controls.h"

using namespace toolkit;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

const QString kBytesFormat = QString::fromLatin1(TextCodec::BytesMimeType);

void key(QWidget* widget, Qt::Key key) {
    QTest::keyClick(widget, key, Qt::ControlModifier);
}

// What the heap holds now, large blocks included; 0 where malloc is not
// glibc's own (under a sanitizer).
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::string lines(std::size_t size) {
    const std::string line = "caf\xC3\xA9 \xE2\x80\xA8 d\xC3\xA9j\xC3\xA0 vu\r\n";
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size) {
        text += line;
    }
    return text;
}

}  // namespace

// Other programs read the characters the box shows, line and paragraph
// separators and private-use characters as themselves, each line end a LF;
// ours read the very bytes and their set.
TEST(CharsetRuleTest, ACopyGivesOtherProgramsTheCharactersTheBoxShows) {
    struct Case {
        const char* name;
        std::string bytes;
        QString plain;
        const char* charset;
    };
    const Case cases[] = {
        {"UTF-8 with separators",
         "caf\xC3\xA9\xE2\x80\xA8"
         "d\xC3\xA9j\xC3\xA0\r\nx\xE2\x80\xA9y\xEE\x80\x8Dz\xEF\xB7\x90\xEF\xB7\x91",
         QStringLiteral("caf\u00E9\u2028d\u00E9j\u00E0\nx\u2029y\uE00Dz\uFDD0\uFDD1"), "UTF-8"},
        {"Windows-1252", "caf\xE9 cr\xE8me\rd\xE9j\xE0\n",
         QStringLiteral("caf\u00E9 cr\u00E8me\nd\u00E9j\u00E0\n"), "windows-1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBox box(nullptr);
        box.setText(c.bytes);
        ASSERT_EQ(box.Charset(), c.charset);
        key(&box, Qt::Key_A);
        key(&box, Qt::Key_C);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text(), c.plain);
        EXPECT_EQ(data->data(QStringLiteral("text/plain")), c.plain.toUtf8());
        std::string bytes;
        text::Encoding encoding;
        ASSERT_TRUE(TextCodec::fromMimeData(*data, bytes, encoding));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_STREQ(TextCodec::charsetName(encoding), c.charset);
    }
}

// Bytes with a character set go in as the characters they are there; the
// line separator of a UTF-8 text is no line end in either set.
TEST(CharsetRuleTest, SelTextWithACharacterSetKeepsTheCharacters) {
    struct Case {
        const char* name;
        std::string document;
        std::string bytes;
        const char* charset;
        std::string after;
    };
    const Case cases[] = {
        {"UTF-8 into UTF-8", "x", "d\xC3\xA9j\xC3\xA0\xE2\x80\xA8\n", "UTF-8",
         "xd\xC3\xA9j\xC3\xA0\xE2\x80\xA8\n"},
        {"Windows-1252 into UTF-8", "x", "d\xE9j\xE0\r", "windows-1252", "xd\xC3\xA9j\xC3\xA0\r"},
        {"UTF-8 into Windows-1252", "x\xE9", "d\xC3\xA9j\xC3\xA0\n", "UTF-8",
         "x\xE9"
         "d\xE9j\xE0\n"},
        {"an unknown set is the document's own", "x\xE9", "\xC3\xA9", "latin-9", "x\xE9\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBox box(nullptr);
        box.setText(c.document);
        box.setSelStart(box.TextLength());
        box.setSelText(c.bytes, c.charset);
        EXPECT_EQ(box.Text(), c.after);
    }
}

// Converting the document to UTF-8 on the way keeps every character where it
// was, so the text goes in at the caret, not at the end.
TEST(CharsetRuleTest, SelTextThatConvertsTheDocumentGoesInAtTheCaret) {
    TextBox box(nullptr);
    box.askConvertToUtf8 = [](const std::string&) { return true; };
    box.setText(std::string("caf\xE9 ok"));
    box.setSelStart(5);
    box.setSelLength(1);
    box.setSelText("\xC5\x91", "UTF-8");  // o with double acute: not in Windows-1252
    EXPECT_EQ(box.Text(), "caf\xC3\xA9 \xC5\x91k");
    EXPECT_EQ(box.SelStart(), 6);
}

// A UTF-8 document may hold bytes that are not UTF-8 (the view puts raw
// bytes in as they are): other programs read each as the box shows it.
TEST(CharsetRuleTest, PlainTextOfStrayBytesInUtf8IsWhatTheBoxShows) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += i % 7 == 0 ? "\xE9\r" : "d\xC3\xA9j\xC3\xA0\r\n";
    }
    TextBox box(nullptr);
    box.setText("x");
    box.setCaretPosition(1);
    box.replaceSelection(bytes);
    ASSERT_EQ(box.Charset(), "UTF-8");
    const QString shown = TextViewProbe::shownText(box);
    ASSERT_TRUE(shown.startsWith(QStringLiteral("x\uFFFD\nd\u00E9j\u00E0\n")));

    const std::string_view all = bytes;
    const std::vector<std::string_view> pieces = {"x", all.substr(0, 70001), all.substr(70001, 3),
                                                  all.substr(70004)};
    EXPECT_EQ(TextCodec::plainText(pieces, text::Encoding::Utf8), shown);
    EXPECT_EQ(TextCodec::plainTextUtf8(pieces, text::Encoding::Utf8), shown.toUtf8());
}

// A caption is a text of the program's own: UTF-8 when it is UTF-8, a line
// separator in it included.
TEST(CharsetRuleTest, CaptionsAreUtf8WhenValid) {
    Label label(nullptr);
    label.setCaption("d\xC3\xA9j\xC3\xA0\xE2\x80\xA8vu");
    EXPECT_EQ(label.text(), QStringLiteral("d\u00E9j\u00E0\u2028vu"));
    label.setCaption("d\xE9j\xE0\r\nvu");
    EXPECT_EQ(label.text(), QStringLiteral("d\u00E9j\u00E0\nvu"));
}

// The copy is a snapshot of the document: nothing of the text is made until a
// program asks for a flavour, and what it then gets is the text as copied.
TEST(CharsetRuleTest, ACopyMakesNoFlavourUntilAProgramAsksForOne) {
    {
        const std::size_t before = heapInUse();
        std::string probe(8 * kMiB, 'x');
        if (heapInUse() < before + 8 * kMiB) {
            GTEST_SKIP() << "this heap cannot be measured here";
        }
    }
    const std::string text = lines(32 * kMiB);
    TextBox box(nullptr);
    box.setText(std::string(text));
    key(&box, Qt::Key_A);
    const std::size_t before = heapInUse();
    key(&box, Qt::Key_C);
    const std::size_t grew = heapInUse() - before;
    EXPECT_LT(grew, 1 * kMiB) << grew / kMiB << " MiB held by a copy of 32 MiB";

    box.setText("another text");
    const QMimeData* data = QApplication::clipboard()->mimeData();
    std::string bytes;
    text::Encoding encoding;
    ASSERT_TRUE(TextCodec::fromMimeData(*data, bytes, encoding));
    EXPECT_TRUE(bytes == text);
    // 21 bytes a line, 15 characters with its line end as a LF.
    const QString plain = data->text();
    EXPECT_EQ(plain.size(), static_cast<qsizetype>(text.size() / 21 * 15));
    EXPECT_TRUE(plain.startsWith(QStringLiteral("caf\u00E9 \u2028 d\u00E9j\u00E0 vu\ncaf")));
}

// A copy that cannot get its memory says so; a cut then removes nothing.
TEST(CharsetRuleTest, ACopyWithNoMemoryForItSaysSoAndACutKeepsTheText) {
    class NoMemoryBox : public TextBox {
    public:
        NoMemoryBox() : TextBox(nullptr) {}

    protected:
        QMimeData* createMimeDataFromSelection() const override { throw std::bad_alloc(); }
    };
    NoMemoryBox box;
    std::vector<std::string> told;
    box.tellOutOfMemory = [&](const std::string& message) { told.push_back(message); };
    box.setText("caf\xC3\xA9");
    QApplication::clipboard()->setText(QStringLiteral("before"));
    key(&box, Qt::Key_A);
    key(&box, Qt::Key_C);
    key(&box, Qt::Key_X);
    EXPECT_EQ(told, std::vector<std::string>(2, "There is not enough memory to copy this text."));
    EXPECT_EQ(box.Text(), "caf\xC3\xA9");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

// Under a memory limit a copy still goes (it needs next to nothing); the paste
// that cannot get its memory says so, and the text and the program go on.
TEST(CharsetRuleTest, UnderAMemoryLimitAPasteSaysItCannotAndTheTextStays) {
    if (support::kUnderAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer maps more than any limit would leave";
    }
    const support::ChildEnd end = support::runInChild([] {
        const std::size_t size = 64 * kMiB;
        TextBox box(nullptr);
        std::vector<std::string> told;
        box.tellOutOfMemory = [&](const std::string& message) { told.push_back(message); };
        box.setText(lines(size));
        const std::size_t chars = static_cast<std::size_t>(box.TextLength());
        const std::size_t bytes = box.document().size();
        if (!support::limitAddressSpace(16 * kMiB)) {
            return 2;
        }
        key(&box, Qt::Key_A);
        key(&box, Qt::Key_C);
        if (!told.empty()) {
            return 3;
        }
        if (!QApplication::clipboard()->text().isEmpty()) {
            return 4;  // another program asks and gets nothing; the owner lives
        }
        box.setSelStart(box.TextLength());
        key(&box, Qt::Key_V);
        if (told != std::vector<std::string>{"There is not enough memory to paste this text."}) {
            return 5;
        }
        if (static_cast<std::size_t>(box.TextLength()) != chars || box.document().size() != bytes) {
            return 6;
        }
        box.setSelText("!");
        return box.document().size() == bytes + 1 ? 0 : 7;
    });
    support::expectExitedCleanly(end);
}
