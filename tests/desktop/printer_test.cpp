#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include "desktop/qtdesktop.h"
#include "modal_responder.h"

using namespace toolkit;
using namespace desktop;
using files::Status;

namespace {

// Prints through the real Print dialog to a PDF file in a fresh folder.
class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        pdf = dir.filePath(QStringLiteral("out.pdf"));
        answerModal<QPrintDialog>([this](QPrintDialog* dialog) {
            offeredName = dialog->printer()->outputFileName();
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            if (name) {
                name->setText(pdf);
            }
            dialog->printer()->setOutputFileName(pdf);
            dialog->accept();
        });
        ASSERT_EQ(desktop.printDialog(nullptr), DialogAnswer::Accepted);
        printer = &desktop.printer();
        printer->setFontName("Courier New");
        printer->setFontSize(12);
    }

    // The pages of the PDF as text, one string a page.
    QStringList pages() const {
        QProcess tool;
        tool.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(tool.waitForFinished(20000));
        QStringList result =
            QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\f'));
        if (!result.isEmpty() && result.last().trimmed().isEmpty()) {
            result.removeLast();  // pdftotext ends every page with a form feed
        }
        return result;
    }

    QTemporaryDir dir;
    QString pdf;
    QString offeredName;
    QtDesktop desktop;
    Printer* printer = nullptr;
};

}  // namespace

TEST_F(PrinterTest, PrintDialogOffersAPdfFileName) {
    EXPECT_TRUE(offeredName.endsWith(QStringLiteral(".pdf"))) << offeredName.toStdString();
}

TEST_F(PrinterTest, PrintsLinesAndNoEmptySheetAfterAFinalNewPage) {
    ASSERT_TRUE(printer->Print("first line\r\nsecond line"));
    ASSERT_TRUE(printer->Print("third"));
    ASSERT_TRUE(printer->NewPage());
    ASSERT_TRUE(printer->Print("on page two"));
    ASSERT_TRUE(printer->NewPage());
    ASSERT_TRUE(printer->EndDoc());
    const QStringList text = pages();
    ASSERT_EQ(text.size(), 2);
    EXPECT_TRUE(text[0].contains(QStringLiteral("first line")));
    EXPECT_TRUE(text[0].contains(QStringLiteral("second line")));
    EXPECT_TRUE(text[0].contains(QStringLiteral("third")));
    EXPECT_TRUE(text[1].contains(QStringLiteral("on page two")));
    EXPECT_FALSE(text[0].contains(QStringLiteral("on page two")));
}

TEST_F(PrinterTest, EmptyLinesAndEmptyPrintsTakeALineEach) {
    ASSERT_TRUE(printer->Print("top\r\n\r\nmiddle"));
    ASSERT_TRUE(printer->Print(""));
    ASSERT_TRUE(printer->Print("bottom"));
    ASSERT_TRUE(printer->EndDoc());
    const QStringList rows = pages().value(0).split(QLatin1Char('\n'));
    const auto rowOf = [&](const char* word) {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].contains(QLatin1String(word))) {
                return i;
            }
        }
        return -1;
    };
    ASSERT_GE(rowOf("top"), 0);
    EXPECT_EQ(rowOf("middle") - rowOf("top"), 2);
    EXPECT_EQ(rowOf("bottom") - rowOf("middle"), 2);
}

TEST_F(PrinterTest, LongLinesWrapAndLongTextsRunOntoMorePages) {
    std::string words;
    for (int i = 0; i < 60; ++i) {
        words += "word" + std::to_string(i) + " ";
    }
    ASSERT_TRUE(printer->Print(words));
    std::string many;
    for (int i = 0; i < 150; ++i) {
        many += "line " + std::to_string(i) + "\r\n";
    }
    ASSERT_TRUE(printer->Print(many + "last"));
    ASSERT_TRUE(printer->EndDoc());
    const QStringList text = pages();
    ASSERT_GE(text.size(), 3);
    // The long line is whole, on more than one printed line.
    const QStringList firstPage = text[0].split(QLatin1Char('\n'));
    int rowsWithWords = 0;
    for (const QString& row : firstPage) {
        rowsWithWords += row.contains(QStringLiteral("word")) ? 1 : 0;
    }
    EXPECT_GE(rowsWithWords, 2);
    EXPECT_TRUE(text[0].contains(QStringLiteral("word0 ")));
    EXPECT_TRUE(text[0].contains(QStringLiteral("word59")));
    EXPECT_TRUE(text.last().contains(QStringLiteral("last")));
    EXPECT_TRUE(text.join(QString()).contains(QStringLiteral("line 149")));
}

TEST_F(PrinterTest, KillDocLeavesNoPartialFile) {
    ASSERT_TRUE(printer->Print("abandoned"));
    printer->KillDoc();
    EXPECT_FALSE(QFile::exists(pdf));
    // The next job starts afresh.
    ASSERT_TRUE(printer->Print("again"));
    ASSERT_TRUE(printer->EndDoc());
    EXPECT_TRUE(pages().value(0).contains(QStringLiteral("again")));
}

TEST(PrinterFailureTest, AFileThatCannotBeWrittenGivesAReason) {
    QtDesktop desktop;
    answerModal<QPrintDialog>([](QPrintDialog* dialog) {
        const QString bad = QStringLiteral("/nonexistent-folder-for-printing/out.pdf");
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
            name->setText(bad);
        }
        dialog->printer()->setOutputFileName(bad);
        dialog->accept();
    });
    desktop.printDialog(nullptr);
    const Status status = desktop.printer().Print("text");
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.error.find("nonexistent-folder-for-printing"), std::string::npos)
        << status.error;
}
