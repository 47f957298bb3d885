// A printout reads the text in the character set it is given, and in no other.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/qtdesktop.h"
#include "modal_responder.h"

using namespace desktop;
using toolkit::answerModal;

namespace {

// The text of the PDF printed to `pdf`.
QString pdfText(const QString& pdf) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(tool.waitForFinished(20000));
    return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace

TEST(CharsetPrintTest, PrintsTheCharactersOfTheTextsOwnCharacterSet) {
    struct Case {
        const char* name;
        std::vector<std::string_view> pieces;  // cut inside a sequence too
        const char* charset;
        std::vector<QString> words;
    };
    const Case cases[] = {
        {"UTF-8 with a line separator",
         {"caf\xC3", "\xA9 cr\xC3\xA8me\xE2\x80",
          "\xA8"
          "d\xC3\xA9j\xC3\xA0 vu"},
         "UTF-8",
         {QStringLiteral("caf\u00E9"), QStringLiteral("cr\u00E8me"),
          QStringLiteral("d\u00E9j\u00E0")}},
        {"Windows-1252",
         {"caf\xE9 cr\xE8me\r\nd\xE9j\xE0 vu"},
         "windows-1252",
         {QStringLiteral("caf\u00E9"), QStringLiteral("cr\u00E8me"),
          QStringLiteral("d\u00E9j\u00E0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        QtDesktop desktop;
        answerModal<QPrintDialog>([pdf](QPrintDialog* dialog) {
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
                name->setText(pdf);
            }
            dialog->printer()->setOutputFileName(pdf);
            dialog->accept();
        });
        ASSERT_EQ(desktop.printDialog(nullptr), DialogAnswer::Accepted);
        Printer& printer = desktop.printer();
        ASSERT_TRUE(printer.PrintPieces(c.pieces, c.charset));
        ASSERT_TRUE(printer.EndDoc());
        const QString text = pdfText(pdf);
        for (const QString& word : c.words) {
            EXPECT_TRUE(text.contains(word)) << text.toStdString();
        }
        EXPECT_FALSE(text.contains(QChar(0x00C3))) << text.toStdString();
    }
}

TEST(CharsetPrintTest, ACharacterSetItDoesNotKnowPrintsNothing) {
    QtDesktop desktop;
    const files::Status printed = desktop.printer().Print("text", "latin-9");
    EXPECT_FALSE(printed);
    EXPECT_NE(printed.error.find("latin-9"), std::string::npos) << printed.error;
}
