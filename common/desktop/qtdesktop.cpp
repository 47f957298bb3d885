#include "desktop/qtdesktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextLayout>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "files/safewrite.h"

#include "toolkit/controls.h"
#include "toolkit/textcodec.h"

namespace desktop {

using files::Status;
using toolkit::TextCodec;
namespace colors = toolkit::colors;

namespace {

// "desc|patterns|desc|patterns" as Qt name filters, "desc (p1 p2)".
QStringList nameFilters(const std::string& filter) {
    const QStringList parts = TextCodec::toQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // As on the desktop these filters come from, "*.*" is every file,
            // a name with no dot included.
            if (pattern == QLatin1String("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

DialogAnswer fileDialog(QWidget* owner, const FileDialogRequest& request, bool save,
                        std::string& chosenPath) {
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The descriptions show as the program wrote them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Open takes a typed name of a file that is not there; the command reports it.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && request.confirmOverwrite));
    const QStringList filters = nameFilters(request.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }
    if (!request.initialName.empty()) {
        const QFileInfo initial(QFile::decodeName(request.initialName.c_str()));
        if (initial.isAbsolute() || initial.path() != QStringLiteral(".")) {
            dialog.setDirectory(initial.absolutePath());
        }
        dialog.selectFile(initial.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return DialogAnswer::Cancelled;
    }
    chosenPath = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    return DialogAnswer::Accepted;
}

// The Qt printer with a job that starts at the first line printed. A printout
// to a file is drawn in memory and written in one go when the job ends: Qt's
// own file printer reports success whatever its writes did (a full disk leaves
// an empty file), while a write of our own is checked, keeps the old file whole
// when it fails, and gives the system's reason.
class QtPrinter : public Printer {
public:
    QtPrinter() {
        // With no printer installed Qt offers only a PDF file, which needs a name.
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            printer_.setOutputFormat(QPrinter::PdfFormat);
            printer_.setOutputFileName(QDir(defaultFolder()).filePath(pdfName()));
        }
    }
    ~QtPrinter() override { KillDoc(); }

    QPrinter& qprinter() { return printer_; }

    std::string DocName() const override { return docName_; }
    void setDocName(const std::string& name) override {
        docName_ = name;
        printer_.setDocName(QFile::decodeName(name.c_str()));
        // A printout to a file is offered under the document's name, in the
        // folder the last one went to.
        if (printer_.outputFormat() == QPrinter::PdfFormat) {
            const QString current = printer_.outputFileName();
            const QString folder =
                current.isEmpty() ? defaultFolder() : QFileInfo(current).absolutePath();
            printer_.setOutputFileName(QDir(folder).filePath(pdfName()));
        }
    }
    std::string FontName() const override { return fontName_; }
    void setFontName(const std::string& name) override { fontName_ = name; }
    float FontSize() const override { return fontSize_; }
    void setFontSize(float points) override {
        if (points > 0) {
            fontSize_ = points;
        }
    }

    using Printer::Print;
    Status Print(const std::string& text, const std::string& charset) override {
        return PrintPieces({text}, charset);
    }

    Status PrintPieces(const std::vector<std::string_view>& pieces,
                       const std::string& charset) override {
        text::Encoding encoding;
        if (!TextCodec::encodingOfCharset(charset, encoding)) {
            return Status::failure(
                "The text is in a character set that cannot be printed: " + charset + ".");
        }
        if (Status started = begin(); !started) {
            return started;
        }
        QFont font(TextCodec::toQString(fontName_));
        font.setPointSizeF(fontSize_);
        painter_.setFont(font);
        const QFontMetricsF metrics(font, device_);
        const QRectF page(0, 0, device_->width(), device_->height());
        // One line at a time, in the document's character set: never a copy
        // of all of it.
        Status printed = Status::success();
        TextCodec::forEachLine(pieces, encoding, [&](const QString& line) {
            printed = printLine(line, font, metrics, page);
            return printed.ok;
        });
        return printed;
    }

    Status NewPage() override {
        if (Status started = begin(); !started) {
            return started;
        }
        // Only taken when something follows, so no empty sheet ends the job.
        pageBreakPending_ = true;
        return Status::success();
    }

    Status EndDoc() override {
        if (!painter_.isActive()) {
            return Status::success();
        }
        pageBreakPending_ = false;
        const bool ended = painter_.end();
        if (pdf_) {
            const Status written = ended ? writePdf() : Status::failure(cannotPrintToFile());
            discardPdf();
            return written;
        }
        if (!ended || printer_.printerState() == QPrinter::Error ||
            printer_.printerState() == QPrinter::Aborted) {
            return Status::failure(notAccepted());
        }
        return Status::success();
    }

    void KillDoc() override {
        if (!painter_.isActive()) {
            return;
        }
        if (!pdf_) {
            printer_.abort();
        }
        painter_.end();
        // A printout to a file never reached the file: nothing partial is left.
        discardPdf();
        pageBreakPending_ = false;
    }

private:
    static QString defaultFolder() {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QDir(folder).exists()) {
            folder = QDir::homePath();
        }
        return folder;
    }

    // "<document name>.pdf", the program's name standing in for a document with none.
    QString pdfName() const {
        QString name = QFile::decodeName(docName_.c_str());
        if (name.isEmpty()) {
            name = QCoreApplication::applicationName();
        }
        if (name.isEmpty()) {
            name = QStringLiteral("printout");
        }
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        return name + QStringLiteral(".pdf");
    }

    Status begin() {
        if (painter_.isActive()) {
            return Status::success();
        }
        y_ = 0;
        pageBreakPending_ = false;
        device_ = &printer_;
        if (printer_.outputFormat() == QPrinter::PdfFormat) {
            if (printer_.outputFileName().isEmpty()) {
                return Status::failure("No file was named to print to.");
            }
            // A file that cannot be written is known before the first page.
            if (Status writable = probeFile(printer_.outputFileName()); !writable) {
                return writable;
            }
            pdfBytes_.open(QIODevice::WriteOnly);
            pdf_.emplace(&pdfBytes_);
            // The page, resolution and title the Print dialog left on the printer.
            pdf_->setPageLayout(printer_.pageLayout());
            pdf_->setResolution(printer_.resolution());
            pdf_->setPdfVersion(printer_.pdfVersion());
            pdf_->setTitle(printer_.docName());
            pdf_->setCreator(printer_.creator());
            device_ = &*pdf_;
        }
        if (painter_.begin(device_)) {
            return Status::success();
        }
        const std::string why = pdf_ ? cannotPrintToFile() : notStarted();
        discardPdf();
        return Status::failure(why);
    }

    // Whether a printout could go to `name`, found out without waiting: opening
    // a FIFO to write would hold the window until something reads it.
    static Status probeFile(const QString& name) {
        const QByteArray path = QFile::encodeName(name);
        const auto failure = [&name](const std::string& why) {
            return Status::failure(TextCodec::fromQString(name) + ": " + why);
        };
        struct stat info;
        if (::stat(path.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                return failure("is a folder");
            }
            if (!S_ISREG(info.st_mode)) {
                return failure("is not a regular file");
            }
            if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0) {
                return failure(std::strerror(errno));
            }
            return Status::success();
        }
        if (errno != ENOENT) {
            return failure(std::strerror(errno));
        }
        // A file the folder takes now, so that the folder is known to take one.
        const int fd =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            // A dangling link (EEXIST) is left to the write at the end.
            return errno == EEXIST ? Status::success() : failure(std::strerror(errno));
        }
        ::close(fd);
        ::unlink(path.constData());
        return Status::success();
    }

    std::string cannotPrintToFile() const {
        return TextCodec::fromQString(QStringLiteral("Cannot print to ") +
                                      printer_.outputFileName());
    }

    std::string notStarted() const {
        return TextCodec::fromQString(QStringLiteral("The printer ") + printer_.printerName() +
                                      QStringLiteral(" cannot be started."));
    }

    std::string notAccepted() const {
        return TextCodec::fromQString(QStringLiteral("The printer ") + printer_.printerName() +
                                      QStringLiteral(" did not accept the document."));
    }

    Status writePdf() {
        const QString name = printer_.outputFileName();
        const QByteArray& bytes = pdfBytes_.data();
        const std::string_view pdf(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const Status written =
            files::replaceFileContents(QFile::encodeName(name).toStdString(), {pdf});
        if (!written) {
            return Status::failure(TextCodec::fromQString(name) + ": " + written.error);
        }
        return Status::success();
    }

    void discardPdf() {
        pdf_.reset();
        pdfBytes_.close();
        pdfBytes_.setData(QByteArray());
        device_ = &printer_;
    }

    Status breakPage() {
        if (!device_->newPage()) {
            return Status::failure("The printer could not start a new page.");
        }
        y_ = 0;
        return Status::success();
    }

    // One line of text, wrapped at the margin, onto as many pages as it needs.
    Status printLine(const QString& line, const QFont& font, const QFontMetricsF& metrics,
                     const QRectF& page) {
        QTextLayout layout(line, font, device_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(page.width());
        }
        layout.endLayout();
        const qreal height = metrics.lineSpacing();
        for (int i = 0; i < layout.lineCount(); ++i) {
            if (pageBreakPending_ || (y_ > 0 && y_ + height > page.height())) {
                pageBreakPending_ = false;
                if (Status broken = breakPage(); !broken) {
                    return broken;
                }
            }
            const QTextLine row = layout.lineAt(i);
            painter_.drawText(QPointF(0, y_ + metrics.ascent()),
                              line.mid(row.textStart(), row.textLength()));
            y_ += height;
        }
        return Status::success();
    }

    QPrinter printer_;
    // A printout to a file, while its job runs.
    QBuffer pdfBytes_;
    std::optional<QPdfWriter> pdf_;
    QPagedPaintDevice* device_ = &printer_;
    // Last, so that it ends before what it paints on goes.
    QPainter painter_;
    std::string docName_;
    std::string fontName_ = "Courier New";
    float fontSize_ = 10;
    qreal y_ = 0;
    bool pageBreakPending_ = false;
};

}  // namespace

struct QtDesktop::Private {
    std::optional<QtPrinter> printer;
    // The window the last dialog came from.
    QPointer<QWidget> dialogOwner;

    QtPrinter& thePrinter() {
        if (!printer) {
            printer.emplace();
        }
        return *printer;
    }

    void ownDialog(QWidget* owner) {
        dialogOwner = owner ? owner->window() : QApplication::activeWindow();
    }

    // Right after a dialog closes the window system has not yet made its owner
    // active again: a box with no parent then would go to no window of ours.
    QWidget* messageBoxParent() const {
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible()) {
            return active;
        }
        return dialogOwner && dialogOwner->isVisible() ? dialogOwner.data() : nullptr;
    }
};

QtDesktop::QtDesktop() : d_(std::make_unique<Private>()) {}

QtDesktop::~QtDesktop() = default;

int QtDesktop::MsgBox(const std::string& prompt, int buttons, const std::string& title) {
    QMessageBox box(QMessageBox::NoIcon, TextCodec::toQString(title), TextCodec::toQString(prompt),
                    QMessageBox::NoButton, d_->messageBoxParent());
    box.setTextFormat(Qt::PlainText);
    if (buttons == msgbox::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else if (buttons == msgbox::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    const QMessageBox::StandardButton answer =
        clicked ? box.standardButton(const_cast<QAbstractButton*>(clicked)) : QMessageBox::NoButton;
    switch (answer) {
        case QMessageBox::Yes:
            return msgbox::Yes;
        case QMessageBox::No:
            return msgbox::No;
        case QMessageBox::Cancel:
            return msgbox::Cancel;
        case QMessageBox::Ok:
            return msgbox::Ok;
        default:
            // Closed some other way: the answer that changes least.
            return buttons == msgbox::YesNo      ? msgbox::No
                   : buttons == msgbox::OkCancel ? msgbox::Cancel
                                                 : msgbox::Ok;
    }
}

DialogAnswer QtDesktop::openFileDialog(QWidget* owner, const FileDialogRequest& request,
                                       std::string& chosenPath) {
    d_->ownDialog(owner);
    return fileDialog(owner, request, false, chosenPath);
}

DialogAnswer QtDesktop::saveFileDialog(QWidget* owner, const FileDialogRequest& request,
                                       std::string& chosenPath) {
    d_->ownDialog(owner);
    return fileDialog(owner, request, true, chosenPath);
}

DialogAnswer QtDesktop::printDialog(QWidget* owner) {
    d_->ownDialog(owner);
    QPrinter& printer = d_->thePrinter().qprinter();
    QPrintDialog dialog(&printer, owner);
    if (dialog.exec() != QDialog::Accepted) {
        return DialogAnswer::Cancelled;
    }
    return printer.isValid() ? DialogAnswer::Accepted : DialogAnswer::Failed;
}

DialogAnswer QtDesktop::fontDialog(QWidget* owner, FontChoice& chosen) {
    d_->ownDialog(owner);
    QFont initial;
    if (!chosen.name.empty()) {
        initial.setFamily(TextCodec::toQString(chosen.name));
    }
    if (chosen.size > 0) {
        initial.setPointSizeF(chosen.size);
    }
    initial.setBold(chosen.bold);
    initial.setItalic(chosen.italic);
    QFontDialog dialog(initial, owner);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) {
        return DialogAnswer::Cancelled;
    }
    const QFont font = dialog.selectedFont();
    chosen.name = TextCodec::fromQString(font.family());
    chosen.size = static_cast<float>(font.pointSizeF());
    chosen.bold = font.bold();
    chosen.italic = font.italic();
    return DialogAnswer::Accepted;
}

DialogAnswer QtDesktop::colorDialog(QWidget* owner, int32_t& chosenColor) {
    d_->ownDialog(owner);
    QColorDialog dialog(colors::toQColor(chosenColor), owner);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid()) {
        return DialogAnswer::Cancelled;
    }
    chosenColor = colors::fromQColor(dialog.selectedColor());
    return DialogAnswer::Accepted;
}

Printer& QtDesktop::printer() {
    return d_->thePrinter();
}

DateTime QtDesktop::now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

std::string monthNameIn(const QLocale& locale, int month) {
    // The stamp puts the month before the day, where languages that decline
    // month names use the form a month has on its own ("март", not "марта").
    return locale.standaloneMonthName(month, QLocale::LongFormat).toStdString();
}

std::string QtDesktop::monthName(int month) {
    return monthNameIn(QLocale::system(), month);
}

void QtDesktop::clipboardClear() {
    QApplication::clipboard()->clear();
}

void QtDesktop::clipboardSetText(const ClipboardText& text) {
    text::Encoding encoding;
    if (!TextCodec::encodingOfCharset(text.charset, encoding)) {
        encoding = text::Encoding::Utf8;
    }
    // Both flavours are made when a program asks for one, not here.
    QApplication::clipboard()->setMimeData(TextCodec::toMimeData(text.allBytes(), encoding));
}

ClipboardText QtDesktop::clipboardGetText() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    std::string bytes;
    text::Encoding encoding;
    if (data && TextCodec::fromMimeData(*data, bytes, encoding)) {
        return {std::move(bytes), TextCodec::charsetName(encoding)};
    }
    return {TextCodec::fromQString(QApplication::clipboard()->text())};
}

}  // namespace desktop
