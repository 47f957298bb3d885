/*
 * Gives the tests their drives and window: a drive path is mapped below the temporary folder, the
 * configuration file is written there, and the editor starts on the same folder. Whatever startup
 * is to read has to be written before start().
 */
#include "larkspur_fixture.h"

#include "files/drivepath.h"

namespace larkspur {

std::string LarkspurTest::host(const std::string& drivePath) const {
    return hostPath(drivePath, folder.path().toStdString());
}

void LarkspurTest::configure(const std::vector<std::string>& lines) const {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + "\r\n";
    }
    writeDrive(configFile, bytes);
}

void LarkspurTest::configureAll() const {
    configure({"c", "c:\\win95", "c:\\windows", "c:\\cwin"});
}

void LarkspurTest::start() {
    // An earlier window is not deleted here; a test that starts a second time deletes the first
    // one before.
    form = new Form1(desktop, folder.path().toStdString());
    form->Show();
}

void LarkspurTest::startWithConfigSys(const std::string& text) {
    configureAll();
    writeDrive("c:\\config.sys", text);
    start();
    click(form->mnuitemconsys);
    ASSERT_EQ(form->txtFile->Text(), text);
}

// Null when no such window is loaded.
Form3* LarkspurTest::configurationDialog() const {
    for (Form* window : Form::loadedForms()) {
        if (auto* dialog = qobject_cast<Form3*>(window)) {
            return dialog;
        }
    }
    return nullptr;
}

Form2* LarkspurTest::aboutBox() const {
    for (Form* window : Form::loadedForms()) {
        if (auto* about = qobject_cast<Form2*>(window)) {
            return about;
        }
    }
    return nullptr;
}

}  // namespace larkspur
