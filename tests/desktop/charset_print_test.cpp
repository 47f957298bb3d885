// A printout reads the text in the character set it is given, and in no other.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/qtdesktop.h"
#include "printout.h"

using namespace desktop;

// Each case prints to a PDF of its own and looks for the words in the text read back from it.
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
        // Set up before printDialog, which does not return until the dialog has been answered.
        support::printToPdfWhenAsked(pdf);
        ASSERT_EQ(desktop.printDialog(nullptr), DialogAnswer::Accepted);
        Printer& printer = desktop.printer();
        ASSERT_TRUE(printer.PrintPieces(c.pieces, c.charset));
        ASSERT_TRUE(printer.EndDoc());
        const std::optional<QString> printed = support::pdfText(pdf);
        EXPECT_TRUE(printed.has_value());
        const QString text = printed.value_or(QString());
        for (const QString& word : c.words) {
            EXPECT_TRUE(text.contains(word)) << text.toStdString();
        }
        // C3 is the lead byte of the UTF-8 accents here. Read as Windows-1252 it would print as
        // U+00C3, so that character betrays the wrong character set.
        EXPECT_FALSE(text.contains(QChar(0x00C3))) << text.toStdString();
    }
}

TEST(CharsetPrintTest, ACharacterSetItDoesNotKnowPrintsNothing) {
    QtDesktop desktop;
    // No print dialog was accepted beforehand, so the error has to name the character set to show
    // why nothing was printed.
    const files::Status printed = desktop.printer().Print("text", "latin-9");
    EXPECT_FALSE(printed);
    EXPECT_NE(printed.error.find("latin-9"), std::string::npos) << printed.error;
}
