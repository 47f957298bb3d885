/*
 * Prints through QtDesktop with the real Print dialog and checks the PDF by turning it back into
 * text. An answer to the modal dialog is queued first, then printDialog is called, which returns
 * only once that answer has been given. Jobs then go through Print and NewPage to EndDoc, and the
 * fixture's tests read pages only after EndDoc. Tests that need another target or their own dialog
 * answer build a QtDesktop themselves instead of using the fixture.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/qtdesktop.h"
#include "modal_responder.h"
#include "printout.h"

using namespace toolkit;
using namespace desktop;
using files::Status;

namespace {

// Answers the Print dialog with a printout to `pdf`, keeping the name it offered.
void printToFileWhenAsked(const QString& pdf, QString* offeredName = nullptr) {
    // Runs later, while the dialog is open, so `pdf` is captured by value. `offeredName` is a bare
    // pointer and must still be valid when printDialog is called.
    answerModal<QPrintDialog>([pdf, offeredName](QPrintDialog* dialog) {
        // The offer has to be read before setOutputFileName below replaces it.
        if (offeredName) {
            *offeredName = dialog->printer()->outputFileName();
        }
        // The name goes into the dialog's field, where there is one, and into the printer too, so
        // that both agree when the dialog is accepted.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
            name->setText(pdf);
        }
        dialog->printer()->setOutputFileName(pdf);
        dialog->accept();
    });
}

QByteArray contentsOf(const QString& name) {
    QFile file(name);
    // A file that cannot be opened gives a text of its own, so a comparison cannot mistake it for
    // an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// While it lives, no file of this process may grow past `bytes`: a write
// beyond fails with EFBIG, for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // SIGXFSZ ends the process by default. It is ignored before the limit drops, so that an
        // oversized write returns an error instead.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit changes. The hard limit stays, so the destructor may raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit goes up before the signal can be deadly again.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Prints through the real Print dialog to a PDF file in a fresh folder.
class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        pdf = dir.filePath(QStringLiteral("out.pdf"));
        printToFileWhenAsked(pdf, &offeredName);
        // A fatal failure here keeps the test body from running, so no test uses a null `printer`.
        ASSERT_EQ(desktop.printDialog(nullptr), DialogAnswer::Accepted);
        printer = &desktop.printer();
        // Wrapping, row distances and page counts depend on the font, so the tests fix it here.
        printer->setFontName("Courier New");
        printer->setFontSize(12);
    }

    // The pages of the PDF as text, one string a page.
    QStringList pages() const {
        // With -layout, pdftotext keeps the printed rows, including blank ones, which the
        // row-counting tests need.
        const std::optional<QString> text = support::pdfText(pdf, {QStringLiteral("-layout")});
        // A method that returns a value cannot use ASSERT. Without text the split gives one empty
        // string, which is dropped below, so callers get an empty list.
        EXPECT_TRUE(text.has_value());
        // Two pages read "a\fb\f" and split into "a", "b" and "", of which the last is dropped. A
        // blank final sheet, "a\f\f", still counts as two pages, since only one empty string goes.
        QStringList result = text.value_or(QString()).split(QLatin1Char('\f'));
        if (!result.isEmpty() && result.last().trimmed().isEmpty()) {
            result.removeLast();  // pdftotext ends every page with a form feed
        }
        return result;
    }

    // Declared before `desktop` and so destroyed after it: the folder is still there while the
    // desktop is torn down.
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
    // Nothing is printed after this call. If it opened a sheet at once, the count below would be
    // 3.
    ASSERT_TRUE(printer->NewPage());
    ASSERT_TRUE(printer->EndDoc());
    const QStringList text = pages();
    // Fatal, because the lines below index both pages.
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
    // Checking "top" is enough: a missing later word gives -1, and its difference can then not be
    // 2.
    ASSERT_GE(rowOf("top"), 0);
    // With "top" on row r, the empty line takes r + 1 and "middle" r + 2. Print("") fills the row
    // before "bottom" in the same way.
    EXPECT_EQ(rowOf("middle") - rowOf("top"), 2);
    EXPECT_EQ(rowOf("bottom") - rowOf("middle"), 2);
}

TEST_F(PrinterTest, LongLinesWrapAndLongTextsRunOntoMorePages) {
    std::string words;
    // Ten words of 6 characters and fifty of 7, spaces included, make 410 characters, far more
    // than one row holds.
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
    // The numbered lines do not contain "word", so only rows of the wrapped text count.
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

// The folder is missing, so the file cannot be created. The dialog's own answer is ignored, as the
// error is expected from Print.
TEST(PrinterFailureTest, AFileThatCannotBeWrittenGivesAReason) {
    QtDesktop desktop;
    printToFileWhenAsked(QStringLiteral("/nonexistent-folder-for-printing/out.pdf"));
    desktop.printDialog(nullptr);
    const Status status = desktop.printer().Print("text");
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.error.find("nonexistent-folder-for-printing"), std::string::npos)
        << status.error;
}

TEST_F(PrinterTest, AFileThatCannotBeWrittenAtTheEndIsLeftAsItWasAndSaysWhy) {
    for (const bool oldFile : {true, false}) {
        SCOPED_TRACE(oldFile ? "over an old file" : "a new file");
        // The second round would otherwise find the PDF that the first round's last job printed.
        QFile::remove(pdf);
        if (oldFile) {
            QFile file(pdf);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old contents");
        }
        // The name is checked when the job starts; the write fails only at its end.
        ASSERT_TRUE(printer->Print("a page that never reaches the file"));
        ASSERT_TRUE(printer->NewPage());
        Status ended;
        {
            // The limit holds for the whole process, so its scope covers EndDoc alone. The next
            // job, and test output redirected to a file, must be free of it.
            const FileSizeLimit limit(256);
            ended = printer->EndDoc();
        }
        EXPECT_FALSE(ended.ok);
        EXPECT_NE(ended.error.find("out.pdf"), std::string::npos) << ended.error;
        // Taking the text from strerror keeps the check independent of the system's wording.
        EXPECT_NE(ended.error.find(std::strerror(EFBIG)), std::string::npos) << ended.error;
        if (oldFile) {
            EXPECT_EQ(contentsOf(pdf), "old contents");
        } else {
            EXPECT_FALSE(QFile::exists(pdf));
        }
        // Hidden and system entries are listed too, so a temporary file left by the failed job
        // would show up.
        const QStringList left =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, oldFile ? QStringList{QStringLiteral("out.pdf")} : QStringList{})
            << left.join(QLatin1Char(' ')).toStdString();
        // The failed job is over: the next one prints whole.
        ASSERT_TRUE(printer->Print("second try"));
        ASSERT_TRUE(printer->EndDoc());
        EXPECT_TRUE(pages().value(0).contains(QStringLiteral("second try")));
    }
}

TEST(PrinterFileTest, AFifoInPlaceOfTheFileIsRefusedWithoutWaitingForAReader) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("out.pdf"));
    // Opening a FIFO for writing blocks until somebody opens it for reading, which is the wait
    // this test rules out.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QtDesktop desktop;
    printToFileWhenAsked(fifo);
    ASSERT_EQ(desktop.printDialog(nullptr), DialogAnswer::Accepted);

    // Should the printer wait for a reader after all, one comes after a while,
    // so that the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    // From here to join no ASSERT may return early: destroying a joinable thread terminates the
    // process, and the lambda refers to locals.
    std::thread reader([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a Print that returns before the wait begins, as well as spurious
        // wakeups.
        if (!returned.wait_for(lock, std::chrono::seconds(3), [&] { return done; })) {
            // O_NONBLOCK opens the reading end at once even without a writer, and that releases a
            // writer blocked in its own open.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            ::sleep(1);
            ::close(fd);
        }
    });
    const Status printed = desktop.printer().Print("text");
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the change cannot fall between the reader's check and its wait
        // and be missed.
        done = true;
    }
    returned.notify_one();
    reader.join();
    desktop.printer().KillDoc();

    EXPECT_FALSE(printed.ok);
    EXPECT_NE(printed.error.find("out.pdf"), std::string::npos) << printed.error;
    EXPECT_NE(printed.error.find("not a regular file"), std::string::npos) << printed.error;
}

// The document's name names the file offered, in the folder the last printout went to,
// and titles the PDF.
TEST(PrinterDocNameTest, TheDocumentsNameNamesTheFileOfferedAndTitlesThePdf) {
    QTemporaryDir dir;
    QtDesktop desktop;
    Printer& printer = desktop.printer();
    QString offered;

    printer.setDocName("notes.txt");
    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    printToFileWhenAsked(first, &offered);
    ASSERT_EQ(desktop.printDialog(nullptr), DialogAnswer::Accepted);
    // The suffix is appended, not exchanged: "notes.txt" becomes "notes.txt.pdf".
    EXPECT_EQ(QFileInfo(offered).fileName(), QStringLiteral("notes.txt.pdf"));
    // Nothing has been printed to `dir` yet. The second dialog below offers that folder because
    // first.pdf went there.
    EXPECT_NE(QFileInfo(offered).absolutePath(), dir.path());
    ASSERT_TRUE(printer.Print("the notes"));
    ASSERT_TRUE(printer.EndDoc());

    printer.setDocName("Quarterly report");
    printToFileWhenAsked(dir.filePath(QStringLiteral("second.pdf")), &offered);
    ASSERT_EQ(desktop.printDialog(nullptr), DialogAnswer::Accepted);
    EXPECT_EQ(offered, dir.filePath(QStringLiteral("Quarterly report.pdf")));
    ASSERT_TRUE(printer.Print("the report"));
    ASSERT_TRUE(printer.EndDoc());

    // Only the titles need pdfinfo. The file names have been checked by now, and a failure there
    // still counts.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    }
    const auto titleOf = [](const QString& pdf) {
        const std::optional<QString> info = support::outputOf(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.has_value());
        for (const QString& row : info.value_or(QString()).split('\n')) {
            if (row.startsWith(QStringLiteral("Title:"))) {
                // Drops the six characters of "Title:" and then the padding. With no such row the
                // result is empty and the comparison fails.
                return row.mid(6).trimmed();
            }
        }
        return QString();
    };
    EXPECT_EQ(titleOf(first), QStringLiteral("notes.txt"));
    EXPECT_EQ(titleOf(dir.filePath(QStringLiteral("second.pdf"))),
              QStringLiteral("Quarterly report"));
}
