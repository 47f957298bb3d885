#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "about.h"
#include "form1.h"
#include "program_test.h"

namespace penwick {

using desktop::ScriptedDesktop;
using toolkit::FormSandbox;

// A penwick run in a temporary current folder.
class PenwickTest : public toolkit::ProgramTest {
protected:
    void writeFile(const std::string& name, const std::string& bytes) const {
        writeHostFile(path(name), bytes);
    }
    std::optional<std::string> readFile(const std::string& name) const {
        return readHostFile(path(name));
    }
    // Puts a folder where the file would be, so that writing it fails even for root.
    void blockWrites(const std::string& name) const { blockHostWrites(path(name)); }

    // Creates the editor and shows it, running its startup.
    void start();
    // Opens `name` (written first with `bytes`) through the Open dialog.
    void openFile(const std::string& name, const std::string& bytes);
    // Types on the keyboard into the text box.
    void type(const std::string& keys);
    // Selects `length` characters from `start`.
    void select(int start, int length);

    // Runs the deletions that unloading a window leaves pending.
    static void flushDeletes() { FormSandbox::flushDeletes(); }
    // The (outer) height that gives the window this inner height.
    double heightForInner(double innerHeight) const;

    QPointer<Form1> form;
};

}  // namespace penwick
