#include "larkspur_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "files/drivepath.h"

namespace larkspur {

void LarkspurTest::SetUp() {
    ASSERT_TRUE(data.isValid());
    sandbox_.emplace([this] { ++programEnds; });
}

void LarkspurTest::TearDown() {
    EXPECT_TRUE(desktop.allAnswersUsed()) << "a scripted answer was not asked for";
    sandbox_.reset();
}

std::string LarkspurTest::host(const std::string& drivePath) const {
    return hostPath(drivePath, data.path().toStdString());
}

void LarkspurTest::writeDrive(const std::string& drivePath, const std::string& bytes) const {
    const std::filesystem::path path = host(drivePath);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::optional<std::string> LarkspurTest::readDrive(const std::string& drivePath) const {
    return readHostFile(host(drivePath));
}

std::optional<std::string> LarkspurTest::readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void LarkspurTest::blockWrites(const std::string& drivePath) const {
    const std::filesystem::path path = host(drivePath);
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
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
    form = new Form1(desktop, data.path().toStdString());
    form->Show();
}

void LarkspurTest::startWithConfigSys(const std::string& text) {
    configureAll();
    writeDrive("c:\\config.sys", text);
    start();
    click(form->mnuitemconsys);
    ASSERT_EQ(form->txtFile->Text(), text);
}

void LarkspurTest::click(MenuItem* item) {
    item->action()->trigger();
}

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
