// One real print, through the Qt Print dialog, to a PDF file.
#include <gtest/gtest.h>

#include <QFile>
#include <QPrinterInfo>
#include <optional>

#include "penwick_fixture.h"
#include "printout.h"

using namespace penwick;
using namespace desktop;

class PenwickPrintToPdf : public PenwickTest {};

TEST_F(PenwickPrintToPdf, PrintsTheDocumentInThePrintersOwnFontOnOnePage) {
    // Without an installed printer the dialog can only lead to the PDF file.
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) {
        GTEST_SKIP() << "a printer is installed: this test would print on it";
    }
    // Takes the place of the fixture's scripted desktop, so start() cannot be used to make the
    // window.
    support::RealPrinterDesktop printing;
    form = new Form1(printing, folder.path().toStdString());
    form->Show();
    form->txtContent->setText("First line of the document\r\nSecond line");
    ASSERT_TRUE(form->txtContent->setFontName("DejaVu Serif"));
    ASSERT_TRUE(form->txtContent->setFontSize(28));
    form->txtContent->setFontBold(true);
    form->txtContent->setForeColor(255);
    const QString pdf = QString::fromStdString(path("out.pdf"));
    // Has to be arranged before the click, which returns only after the print dialog has been
    // dealt with.
    support::printToPdfWhenAsked(pdf);
    click(form->mnuPrintItem);

    EXPECT_TRUE(printing.msgBoxes.empty());
    ASSERT_TRUE(QFile::exists(pdf));
    const std::optional<QString> printed = support::pdfText(pdf);
    EXPECT_TRUE(printed.has_value()) << "pdftotext";
    const QString text = printed.value_or(QString());
    // Every page ends with a form feed, an empty one too.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1) << text.toStdString();
    // One form feed splits the text into the page and an empty rest. Even empty output gives one
    // entry, so pages[0] exists.
    const QStringList pages = text.split(QLatin1Char('\f'));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("First line of the document\nSecond line")))
        << pages[0].toStdString();
    const std::optional<QString> listed = support::outputOf(QStringLiteral("pdffonts"), {pdf});
    EXPECT_TRUE(listed.has_value()) << "pdffonts";
    const QString fonts = listed.value_or(QString());
    // The text box shows DejaVu Serif, but the printout must not use it; PDF font names have no
    // spaces.
    EXPECT_FALSE(fonts.contains(QStringLiteral("DejaVuSerif"))) << fonts.toStdString();
    // The window was given `printing`, which ends with this body, before the fixture cleans up.
    delete form.data();
}
