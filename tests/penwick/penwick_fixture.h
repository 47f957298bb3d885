#pragma once

#include <optional>

#include "form_sandbox.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>

#include "about.h"
#include "form1.h"
#include "scripted_desktop.h"

namespace penwick {

using desktop::ScriptedDesktop;
using toolkit::FormSandbox;

// A penwick run in a temporary current folder, answered by a ScriptedDesktop,
// with the end of the program counted instead of carried out.
class PenwickTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const;
    void writeFile(const std::string& name, const std::string& bytes) const;
    std::optional<std::string> readFile(const std::string& name) const;
    // Puts a folder where the file would be, so that writing it fails even for root.
    void blockWrites(const std::string& name) const;

    // Creates the editor and shows it, running its startup.
    void start();
    // Opens `name` (written first with `bytes`) through the Open dialog.
    void openFile(const std::string& name, const std::string& bytes);
    // Types on the keyboard into the text box.
    void type(const std::string& keys);
    // Selects `length` characters from `start`.
    void select(int start, int length);

    static void click(MenuItem* item);
    // Runs the deletions that unloading a window leaves pending.
    static void flushDeletes() { FormSandbox::flushDeletes(); }
    // The (outer) height that gives the window this inner height.
    double heightForInner(double innerHeight) const;

    QTemporaryDir folder;
    ScriptedDesktop desktop;
    QPointer<Form1> form;
    int programEnds = 0;

private:
    std::optional<FormSandbox> sandbox_;
};

}  // namespace penwick
