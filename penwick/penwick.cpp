#include "penwick.h"

#include <QApplication>
#include <csignal>

#include "files/safewrite.h"

namespace penwick {

QIcon penwickIcon() {
    return toolkit::iconFromPictures(QStringLiteral(":/icons/penwick-%1.png"));
}

void setUpApplication() {
    files::setProgramName("penwick");
    // Past the file size limit a write then fails with EFBIG, which a save or
    // a printout reports, rather than ending the program with its work.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.penwick"));
}

}  // namespace penwick
