/*
 * Starts Qt, makes the data folder that drive paths are looked up under, and shows the editor; the
 * desktop object, which the editor refers to, lives here until the event loop ends.
 */
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include "desktop/qtdesktop.h"
#include "form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    larkspur::setUpApplication();
    desktop::QtDesktop desktop;
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/larkspur");
    QDir().mkpath(dataFolder);
    // Unloading destroys the window, so it lives on the heap.
    auto* form1 = new larkspur::Form1(desktop, dataFolder.toStdString());
    form1->Show();
    return QApplication::exec();
}
