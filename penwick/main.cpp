#include <QApplication>
#include <filesystem>

#include "desktop/qtdesktop.h"
#include "form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    penwick::setUpApplication();
    desktop::QtDesktop desktop;
    // Taken once: the settings files stay here whatever the file dialogs do.
    const std::string currentFolder = std::filesystem::current_path().string();
    // Unloading destroys the window, so it lives on the heap.
    auto* form1 = new penwick::Form1(desktop, currentFolder);
    form1->Show();
    return QApplication::exec();
}
