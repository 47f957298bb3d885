// A document's characters stay themselves through a stamp, a paste, a copy
// and a printout, in the document's one character set.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinterInfo>
#include <QTest>
#include <optional>

#include "desktop/qtdesktop.h"
#include "limited_child.h"
#include "penwick_fixture.h"
#include "printout.h"

using namespace penwick;
using namespace desktop;

namespace {

// "café", a line separator, "déjà".
const std::string kText =
    "caf\xC3\xA9\xE2\x80\xA8"
    "d\xC3\xA9j\xC3\xA0";
const QString kShown = QStringLiteral("caf\u00E9\u2028d\u00E9j\u00E0");

// Scripted, except for the clipboard, which is the system's own.
class SystemClipboardDesktop : public ScriptedDesktop {
public:
    void clipboardClear() override { real.clipboardClear(); }
    void clipboardSetText(const ClipboardText& text) override { real.clipboardSetText(text); }
    ClipboardText clipboardGetText() override { return real.clipboardGetText(); }

    QtDesktop real;
};

}  // namespace

class PenwickCharset : public PenwickTest {
protected:
    // Copy and Cut follow the mouse: a movement over the text box after
    // selecting turns them on.
    void selectAll() {
        select(0, form->txtContent->TextLength());
        QWidget* viewport = form->txtContent->viewport();
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
};

// The month's name comes in UTF-8; a line separator in it is a character,
// which a Windows-1252 document can hold only once it is UTF-8.
TEST_F(PenwickCharset, AStampKeepsALineSeparatorAsItself) {
    start();
    const std::string stamp = kText + " 07, 2024/21:05:03\r\n";
    desktop.months[2] = kText;

    openFile("utf8.txt", "x");
    click(form->mnuDateItem);
    EXPECT_EQ(form->txtContent->Text(), stamp + "x\r\n");

    openFile("1252.txt", "caf\xE9");
    desktop.msgBoxAnswers = {msgbox::Yes};
    click(form->mnuDateItem);
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(form->txtContent->Text(), stamp + "caf\xC3\xA9\r\n");
}

TEST_F(PenwickCharset, APasteKeepsALineSeparatorAsItself) {
    start();
    openFile("1252.txt", "caf\xE9");
    select(0, 0);
    desktop.clipboardSetText({kText, "UTF-8"});
    desktop.msgBoxAnswers = {msgbox::Yes};
    click(form->mnuPasteItem);
    ASSERT_EQ(desktop.msgBoxes.size(), 1u);
    EXPECT_EQ(form->txtContent->Text(), kText + "caf\xC3\xA9\r\n");
}

// Other programs read the characters the document shows; the copy is made
// when they ask, not at Copy.
TEST_F(PenwickCharset, CopyGivesOtherProgramsTheCharactersWhenTheyAsk) {
    SystemClipboardDesktop system;
    form = new Form1(system, folder.path().toStdString());
    form->Show();
    form->txtContent->setText(kText + "\r\n");
    selectAll();
    click(form->mnuCopyItem);

    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_NE(qobject_cast<const toolkit::SelectionData*>(data), nullptr);
    form->txtContent->setText("");
    EXPECT_EQ(QApplication::clipboard()->text(), kShown + QLatin1Char('\n'));
    click(form->mnuPasteItem);
    EXPECT_EQ(form->txtContent->Text(), kText + "\r\n");
}

TEST_F(PenwickCharset, PrintsTheCharactersOfTheDocumentsOwnCharacterSet) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) {
        GTEST_SKIP() << "a printer is installed: this test would print on it";
    }
    const std::string cases[] = {kText, "caf\xE9\r\nd\xE9j\xE0"};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        support::RealPrinterDesktop printing;
        form = new Form1(printing, folder.path().toStdString());
        form->Show();
        form->txtContent->setText(bytes);
        const QString pdf = folder.filePath(QStringLiteral("printout.pdf"));
        support::printToPdfWhenAsked(pdf);
        click(form->mnuPrintItem);

        EXPECT_TRUE(printing.msgBoxes.empty());
        const std::optional<QString> printed = support::pdfText(pdf);
        ASSERT_TRUE(printed.has_value());
        const QString& text = *printed;
        EXPECT_TRUE(text.contains(QStringLiteral("caf\u00E9"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("d\u00E9j\u00E0"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QChar(0x00C3))) << text.toStdString();
        delete form.data();
    }
}

// Under a memory limit Copy still goes; the Paste that cannot get its memory
// says so, and the document stays, still editable.
TEST_F(PenwickCharset, UnderAMemoryLimitAPasteSaysItCannotAndTheDocumentStays) {
    if (support::kUnderAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer maps more than any limit would leave";
    }
    SystemClipboardDesktop system;
    form = new Form1(system, folder.path().toStdString());
    form->Show();
    std::string big;
    while (big.size() < 64u * 1024 * 1024) {
        big += kText + "\r\n";
    }
    form->txtContent->setText(big);
    const support::ChildEnd end = support::runInChild([&] {
        const std::size_t bytes = form->txtContent->document().size();
        if (!support::limitAddressSpace(16u * 1024 * 1024)) {
            return 2;
        }
        selectAll();
        click(form->mnuCopyItem);
        if (!system.msgBoxes.empty()) {
            return 3;
        }
        select(form->txtContent->TextLength(), 0);
        system.msgBoxAnswers = {msgbox::Ok};
        click(form->mnuPasteItem);
        if (system.msgBoxes.size() != 1 ||
            system.msgBoxes[0].prompt != "There is not enough memory to paste this text." ||
            system.msgBoxes[0].title != "Penwick") {
            return 4;
        }
        if (form->txtContent->document().size() != bytes) {
            return 5;
        }
        QTest::keyClicks(form->txtContent, QStringLiteral("!"));
        return form->txtContent->document().size() == bytes + 1 ? 0 : 6;
    });
    support::expectExitedCleanly(end);
}
