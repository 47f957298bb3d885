#pragma once

#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "program_test.h"

namespace larkspur {

using desktop::ScriptedDesktop;
using toolkit::FormSandbox;

// A larkspur run whose drive paths ("c:\...") lie in the temporary folder.
class LarkspurTest : public toolkit::ProgramTest {
protected:
    // The host file behind a drive path such as "c:\config.sys".
    std::string host(const std::string& drivePath) const;
    void writeDrive(const std::string& drivePath, const std::string& bytes) const {
        writeHostFile(host(drivePath), bytes);
    }
    std::optional<std::string> readDrive(const std::string& drivePath) const {
        return readHostFile(host(drivePath));
    }
    // Puts a folder where the file was, so that writing it fails even for root.
    void blockWrites(const std::string& drivePath) const { blockHostWrites(host(drivePath)); }

    // Writes c:\Larkspur.cfg with these lines, each ended by CR LF.
    void configure(const std::vector<std::string>& lines) const;
    // Boot drive c, all three Windows folders.
    void configureAll() const;

    // Creates the editor and shows it, running its startup.
    void start();
    // Starts with a full configuration and c:\config.sys, holding `text`, loaded.
    void startWithConfigSys(const std::string& text);

    Form3* configurationDialog() const;
    Form2* aboutBox() const;

    QPointer<Form1> form;
};

}  // namespace larkspur
