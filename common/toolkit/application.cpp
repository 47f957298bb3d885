#include "toolkit/application.h"

#include <QApplication>
#include <csignal>

#include "files/safewrite.h"

namespace toolkit {

void setUpApplication(std::string_view programName, const QString& desktopFileName) {
    files::setProgramName(programName);
    // Past the file size limit a write then fails with EFBIG, which a save or
    // a printout reports, rather than ending the program with its work.
    std::signal(SIGXFSZ, SIG_IGN);
    // A program's first window may be a dialog that closes before its main
    // window appears; the last Form unloaded ends it instead.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(desktopFileName);
}

}  // namespace toolkit
