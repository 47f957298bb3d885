#pragma once

// Real printouts, through Qt's own Print dialog, to PDF files that the tests
// then read back as text.

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <string>

#include "desktop/qtdesktop.h"
#include "modal_responder.h"
#include "scripted_desktop.h"

namespace support {

// Scripted, except for the Print dialog and the printer, which are Qt's own.
class RealPrinterDesktop : public desktop::ScriptedDesktop {
public:
    desktop::DialogAnswer printDialog(QWidget* owner) override {
        ++printDialogs;
        return real.printDialog(owner);
    }
    desktop::Printer& printer() override { return real.printer(); }

    desktop::QtDesktop real;
};

// Answers the next Print dialog with a printout to the file `pdf`, failing
// the test when none comes up. Deleting the returned timer calls it off.
inline QPointer<QTimer> printToPdfWhenAsked(const QString& pdf) {
    return toolkit::answerModal<QPrintDialog>([pdf](QPrintDialog* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
            name->setText(pdf);
        }
        dialog->printer()->setOutputFileName(pdf);
        dialog->accept();
    });
}

// Accepts any message box that comes up within ten seconds, keeping its text
// in `text`, for a printout that should say nothing. Deleting the returned
// timer calls it off.
inline QPointer<QTimer> keepAnyMessageIn(std::string& text) {
    return toolkit::answerModal<QMessageBox>(
        [&text](QMessageBox* box) {
            text = box->text().toStdString();
            box->accept();
        },
        10000, /*mustAppear=*/false);
}

// What `program` writes on its standard output, or nothing when it does not
// finish within 20 seconds.
inline std::optional<QString> outputOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of the PDF file `pdf`, as pdftotext reads it with `options`.
inline std::optional<QString> pdfText(const QString& pdf, QStringList options = {}) {
    options << pdf << QStringLiteral("-");
    return outputOf(QStringLiteral("pdftotext"), options);
}

}  // namespace support
