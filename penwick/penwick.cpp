#include "penwick.h"

#include <QApplication>

namespace penwick {

QIcon penwickIcon() {
    return toolkit::iconFromPictures(QStringLiteral(":/icons/penwick-%1.png"));
}

void setUpApplication() {
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.penwick"));
}

}  // namespace penwick
