// A printout shows the document's characters in its own character set, and a
// paste that cannot get its memory says so.
#include <QApplication>
#include <QTest>
#include <optional>

#include "desktop/qtdesktop.h"
#include "larkspur_fixture.h"
#include "limited_child.h"
#include "printout.h"

using namespace larkspur;
using namespace desktop;

namespace {

using LarkspurCharset = LarkspurTest;

// Runs on a real QtDesktop instead of the scripted one, so the text takes the whole way from the
// editor's bytes through Qt's printing into a PDF, and is read back from there.
TEST_F(LarkspurCharset, PrintsTheCharactersOfTheDocumentsOwnCharacterSet) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Both cases hold the same two lines of text. \xC3\xA9 in UTF-8 and \xE9 in Windows-1252 are
    // the same é. The first literal is split before the d because a hex escape takes in every hex
    // digit that follows it.
    const Case cases[] = {
        {"UTF-8 with a line separator",
         "[caf\xC3\xA9]\xE2\x80\xA8"
         "d\xC3\xA9j\xC3\xA0=1"},
        {"Windows-1252", "[caf\xE9]\r\nd\xE9j\xE0=1"},
    };
    configureAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtDesktop qtDesktop;
        form = new Form1(qtDesktop, folder.path().toStdString());
        form->Show();
        form->txtFile->setText(c.bytes);
        const QString pdf = folder.filePath(QStringLiteral("printout.pdf"));
        // The print answer and the message watch are set up before the click, since the PDF is
        // read straight after it.
        support::printToPdfWhenAsked(pdf);
        std::string unexpectedMessage;
        QPointer<QTimer> messageWatch = support::keepAnyMessageIn(unexpectedMessage);
        click(form->mnuItemPrint);

        EXPECT_EQ(unexpectedMessage, "");
        const std::optional<QString> printed = support::pdfText(pdf);
        ASSERT_TRUE(printed.has_value());
        const QString& text = *printed;
        EXPECT_TRUE(text.contains(QStringLiteral("[caf\u00E9]"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("d\u00E9j\u00E0=1"))) << text.toStdString();
        // U+00C3 is what the first byte of a UTF-8 é becomes when it is read as Windows-1252:
        // \xC3\xA9 would print as two characters.
        EXPECT_FALSE(text.contains(QChar(0x00C3))) << text.toStdString();
        delete messageWatch.data();
        // The form was built on this pass's qtDesktop, so it has to go before that local does.
        delete form.data();
    }
}

TEST_F(LarkspurCharset, UnderAMemoryLimitAPasteSaysItCannotAndTheDocumentStays) {
    if (support::kUnderAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer maps more than any limit would leave";
    }
    startWithConfigSys("[boot]\r\n");
    std::string big;
    while (big.size() < 64u * 1024 * 1024) {
        big += "device=c:\\windows\\himem.sys\r\n";
    }
    form->txtFile->setText(big);
    // The limit is set in a child so that it cannot starve the tests that follow. The return value
    // names the step that failed: 2 the limit, 3 the message, 4 the document's size, 5 typing
    // afterwards.
    const support::ChildEnd end = support::runInChild([&] {
        TextBox* box = form->txtFile;
        const std::size_t bytes = box->document().size();
        if (!support::limitAddressSpace(16u * 1024 * 1024)) {
            return 2;
        }
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        // Drops the selection. With everything still selected, a paste that worked would replace
        // the text with itself, and the size check below would not notice.
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        desktop.msgBoxAnswers = {msgbox::Ok};
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        if (desktop.msgBoxes.size() != 1 ||
            desktop.msgBoxes[0].prompt != "There is not enough memory to paste this text." ||
            desktop.msgBoxes[0].title != "Larkspur") {
            return 3;
        }
        if (box->document().size() != bytes) {
            return 4;
        }
        // One more character shows that the document still takes edits after the refused paste.
        QTest::keyClicks(box, QStringLiteral("!"));
        return box->document().size() == bytes + 1 ? 0 : 5;
    });
    support::expectExitedCleanly(end);
}

}  // namespace
