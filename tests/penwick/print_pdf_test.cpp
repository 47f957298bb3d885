// One real print, through the Qt Print dialog, to a PDF file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTimer>

#include "desktop/qtdesktop.h"
#include "penwick_fixture.h"

using namespace penwick;
using namespace desktop;

namespace {

// Scripted, except for the Print dialog and the printer, which are Qt's own.
class RealPrinterDesktop : public ScriptedDesktop {
public:
    DialogAnswer printDialog(QWidget* owner) override {
        ++printDialogs;
        return real.printDialog(owner);
    }
    Printer& printer() override { return real.printer(); }

    QtDesktop real;
};

// Accepts the Print dialog once it is up, printing to `pdf`.
void printToFileWhenAsked(const QString& pdf) {
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, pdf] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog && clock->elapsed() < 5000) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (!dialog) {
            ADD_FAILURE() << "no Print dialog came up";
            return;
        }
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
            name->setText(pdf);
        }
        dialog->printer()->setOutputFileName(pdf);
        dialog->accept();
    });
    timer->start(10);
}

QString run(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    EXPECT_TRUE(process.waitForFinished(20000)) << tool.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class PenwickPrintToPdf : public PenwickTest {};

TEST_F(PenwickPrintToPdf, PrintsTheDocumentInThePrintersOwnFontOnOnePage) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) {
        GTEST_SKIP() << "a printer is installed: this test would print on it";
    }
    RealPrinterDesktop printing;
    form = new Form1(printing, folder.path().toStdString());
    form->Show();
    form->txtContent->setText("First line of the document\r\nSecond line");
    ASSERT_TRUE(form->txtContent->setFontName("DejaVu Serif"));
    ASSERT_TRUE(form->txtContent->setFontSize(28));
    form->txtContent->setFontBold(true);
    form->txtContent->setForeColor(255);
    const QString pdf = QString::fromStdString(path("out.pdf"));
    printToFileWhenAsked(pdf);
    click(form->mnuPrintItem);

    EXPECT_TRUE(printing.msgBoxes.empty());
    ASSERT_TRUE(QFile::exists(pdf));
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Every page ends with a form feed, an empty one too.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1) << text.toStdString();
    const QStringList pages = text.split(QLatin1Char('\f'));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("First line of the document\nSecond line")))
        << pages[0].toStdString();
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    EXPECT_FALSE(fonts.contains(QStringLiteral("DejaVuSerif"))) << fonts.toStdString();
    delete form.data();
}
