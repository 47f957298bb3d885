#include "larkspur.h"

#include <QApplication>
#include <csignal>

#include "files/safewrite.h"

namespace larkspur {

QIcon larkspurIcon() {
    return toolkit::iconFromPictures(QStringLiteral(":/icons/larkspur-%1.png"));
}

void setUpApplication() {
    files::setProgramName("larkspur");
    // Past the file size limit a write then fails with EFBIG, which a save or
    // a printout reports, rather than ending the program with its work.
    std::signal(SIGXFSZ, SIG_IGN);
    // The configuration dialog closes before the editor window appears.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.larkspur"));
}

}  // namespace larkspur
