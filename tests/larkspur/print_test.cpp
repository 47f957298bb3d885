#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>

#include "desktop/qtdesktop.h"
#include "larkspur_fixture.h"
#include "modal_responder.h"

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
    answerModal<QPrintDialog>([&](QPrintDialog* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
            name->setText(pdf);
        }
        dialog->printer()->setOutputFileName(pdf);
        dialog->accept();
    });
    std::string unexpectedMessage;
    QPointer<QTimer> messageWatch = answerModal<QMessageBox>(
        [&](QMessageBox* box) {
            unexpectedMessage = box->text().toStdString();
            box->accept();
        },
        10000, /*mustAppear=*/false);

    click(form->mnuItemPrint);

    EXPECT_EQ(unexpectedMessage, "");
    EXPECT_EQ(form->MousePointer(), toolkit::Form::Pointer::Default);
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(tool.waitForFinished(20000));
    const QString text = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("[boot]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("shell=Explorer.exe"))) << text.toStdString();
    delete messageWatch.data();
    delete form.data();
}

}  // namespace
