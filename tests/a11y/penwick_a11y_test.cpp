/*
 * Opens the editor on a temporary folder and a scripted desktop, then its about window through the
 * menu action, and fails if either is hidden or has a control that unnamedControls reports. The
 * about window is asked of the form after the trigger, so the action must return with it still
 * open.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>

#include "about.h"
#include "accessible_names.h"
#include "form1.h"
#include "form_sandbox.h"
#include "scripted_desktop.h"

using namespace penwick;
using namespace toolkit;
using namespace desktop;

namespace {

class PenwickAccessibility : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    static void expectAllNamed(QWidget* window) {
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        const QStringList unnamed = unnamedControls(window);
        EXPECT_TRUE(unnamed.isEmpty())
            << window->metaObject()->className() << " has unnamed controls:\n  "
            << unnamed.join(QStringLiteral("\n  ")).toStdString();
    }

    QTemporaryDir folder;
    ScriptedDesktop desktop;

private:
    // Last member, hence destroyed before the desktop and folder the form was given.
    FormSandbox sandbox_;
};

}  // namespace

TEST_F(PenwickAccessibility, EditorWindowAndAboutWindow) {
    auto* form = new Form1(desktop, folder.path().toStdString());
    form->Show();
    expectAllNamed(form);
    form->mnuAboutItem->action()->trigger();
    expectAllNamed(form->aboutWindow());
}
