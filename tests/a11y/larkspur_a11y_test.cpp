/*
 * Opens the editor and its dialogs over a scripted desktop and fails when unnamedControls lists
 * anything in a window. Each test has its own temporary folder as the root for the program's
 * files. Starting without a configuration file there has to bring up Form3, so a test that wants
 * the configured editor calls configure() before start(). Later windows are opened through menu
 * actions and then looked up among the loaded forms by type.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>

#include "accessible_names.h"
#include "files/drivepath.h"
#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "form_sandbox.h"
#include "scripted_desktop.h"

using namespace larkspur;
using namespace files;
using namespace toolkit;
using namespace desktop;

namespace {

class LarkspurAccessibility : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(data.isValid()); }

    // Both optional folders are set, so every System Files submenu is enabled.
    void configure() const {
        const QString path =
            QString::fromStdString(hostPath(configFile, data.path().toStdString()));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("c\r\nc:\\win95\r\nc:\\windows\r\nc:\\cwin\r\n");
    }

    Form1* start() {
        auto* form = new Form1(desktop, data.path().toStdString());
        form->Show();
        return form;
    }

    // Gives the first loaded form of the type that is visible, or null. A form that is loaded but
    // hidden does not count, and expectAllNamed turns the null into a failure.
    template <typename Window>
    static Window* shown() {
        for (Form* window : Form::loadedForms()) {
            if (auto* found = qobject_cast<Window*>(window);
                found != nullptr && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }

    static void expectAllNamed(QWidget* window) {
        ASSERT_NE(window, nullptr);
        const QStringList unnamed = unnamedControls(window);
        EXPECT_TRUE(unnamed.isEmpty())
            << window->metaObject()->className() << " has unnamed controls:\n  "
            << unnamed.join(QStringLiteral("\n  ")).toStdString();
    }

    QTemporaryDir data;
    ScriptedDesktop desktop;

private:
    // Declared last, so it is destroyed first, while the desktop and folder handed to the forms
    // still exist.
    FormSandbox sandbox_;
};

}  // namespace

TEST_F(LarkspurAccessibility, FirstRunConfigurationDialog) {
    start();
    expectAllNamed(shown<Form3>());
}

TEST_F(LarkspurAccessibility, EditorWindowAboutBoxAndConfigurationDialog) {
    configure();
    Form1* form = start();
    expectAllNamed(shown<Form1>());
    form->mnuItemAbout->action()->trigger();
    expectAllNamed(shown<Form2>());
    form->mnuitemconfig->action()->trigger();
    expectAllNamed(shown<Form3>());
}

// Guards the check itself: a submenu item two levels down is reached through Form's menu bar.
TEST_F(LarkspurAccessibility, CheckReachesTheDeepestMenuItems) {
    configure();
    Form1* form = start();
    // Blanking one label must yield exactly one finding, which also shows that the rest of the
    // window had names.
    form->cwinsysini->action()->setText(QString());
    const QStringList unnamed = unnamedControls(form);
    ASSERT_EQ(unnamed.size(), 1) << unnamed.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(unnamed.front().contains(QStringLiteral("7. Chinese Windows > menu item")))
        << unnamed.front().toStdString();
}
