#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTimer>

#include "larkspur_fixture.h"
#include "qtdesktop.h"

namespace {

// Runs `answer` on the first modal widget of type T to come up within the time allowed.
template <typename T>
void whenModal(std::function<void(T*)> answer, int timeoutMs = 10000) {
    auto* timer = new QTimer(qApp);
    QElapsedTimer clock;
    clock.start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, timeoutMs] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        } else if (clock.elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

using RealPrintTest = LarkspurTest;

TEST_F(RealPrintTest, PrintsTheDocumentToAPdfFile) {
    configureAll();
    QtDesktop qtDesktop;
    form = new Form1(qtDesktop, data.path().toStdString());
    form->Show();
    form->txtFile->setText("[boot]\r\nshell=Explorer.exe");

    const QString pdf = data.filePath(QStringLiteral("printout.pdf"));
    whenModal<QPrintDialog>([&](QPrintDialog* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
            name->setText(pdf);
        }
        dialog->printer()->setOutputFileName(pdf);
        dialog->accept();
    });
    std::string unexpectedMessage;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        unexpectedMessage = box->text().toStdString();
        box->accept();
    });

    click(form->mnuItemPrint);

    EXPECT_EQ(unexpectedMessage, "");
    EXPECT_EQ(form->MousePointer(), 0);
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(tool.waitForFinished(20000));
    const QString text = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("[boot]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("shell=Explorer.exe"))) << text.toStdString();
    delete form.data();
}

}  // namespace
