#pragma once

#include <optional>

#include "form_sandbox.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>

#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "scripted_desktop.h"

namespace larkspur {

using desktop::ScriptedDesktop;
using toolkit::FormSandbox;

// A larkspur run on a temporary data folder, answered by a ScriptedDesktop, with
// the end of the program counted instead of carried out.
class LarkspurTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host file behind a drive path such as "c:\config.sys".
    std::string host(const std::string& drivePath) const;
    void writeDrive(const std::string& drivePath, const std::string& bytes) const;
    std::optional<std::string> readDrive(const std::string& drivePath) const;
    static std::optional<std::string> readHostFile(const std::string& path);
    // Puts a folder where the file was, so that writing it fails even for root.
    void blockWrites(const std::string& drivePath) const;

    // Writes c:\Larkspur.cfg with these lines, each ended by CR LF.
    void configure(const std::vector<std::string>& lines) const;
    // Boot drive c, all three Windows folders.
    void configureAll() const;

    // Creates the editor and shows it, running its startup.
    void start();
    // Starts with a full configuration and c:\config.sys, holding `text`, loaded.
    void startWithConfigSys(const std::string& text);

    static void click(MenuItem* item);
    Form3* configurationDialog() const;
    Form2* aboutBox() const;
    bool documentChanged() const { return form->txtFile->Text() != form->document.savedText; }

    QTemporaryDir data;
    ScriptedDesktop desktop;
    QPointer<Form1> form;
    int programEnds = 0;

private:
    std::optional<FormSandbox> sandbox_;
};

}  // namespace larkspur
