/*
 * Prints through the real Qt desktop instead of the scripted one and reads the text back out of
 * the resulting PDF. The helpers that answer the print dialog and catch stray messages are set up
 * before the click, because the test gets no turn of its own while the click is handled.
 */
#include <QApplication>
#include <optional>

#include "desktop/qtdesktop.h"
#include "larkspur_fixture.h"
#include "printout.h"

using namespace larkspur;
using namespace toolkit;
using namespace desktop;

namespace {

using RealPrintTest = LarkspurTest;

TEST_F(RealPrintTest, PrintsTheDocumentToAPdfFile) {
    configureAll();
    QtDesktop qtDesktop;
    form = new Form1(qtDesktop, folder.path().toStdString());
    form->Show();
    form->txtFile->setText("[boot]\r\nshell=Explorer.exe");

    const QString pdf = folder.filePath(QStringLiteral("printout.pdf"));
    support::printToPdfWhenAsked(pdf);
    std::string unexpectedMessage;
    QPointer<QTimer> messageWatch = support::keepAnyMessageIn(unexpectedMessage);

    click(form->mnuItemPrint);

    EXPECT_EQ(unexpectedMessage, "");
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
    const std::optional<QString> printed = support::pdfText(pdf, {QStringLiteral("-layout")});
    ASSERT_TRUE(printed.has_value());
    const QString& text = *printed;
    EXPECT_TRUE(text.contains(QStringLiteral("[boot]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("shell=Explorer.exe"))) << text.toStdString();
    delete messageWatch.data();
    // Deleted while qtDesktop, which was handed to the window, still exists.
    delete form.data();
}

}  // namespace
