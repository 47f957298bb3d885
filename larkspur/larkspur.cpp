#include "larkspur.h"

#include <QApplication>

namespace larkspur {

QIcon larkspurIcon() {
    return toolkit::iconFromPictures(QStringLiteral(":/icons/larkspur-%1.png"));
}

void setUpApplication() {
    // The configuration dialog closes before the editor window appears.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.larkspur"));
}

}  // namespace larkspur
