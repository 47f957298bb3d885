/*
 * Checks unnamedControls against a small real window, first with everything named, then with one
 * name removed at a time, then with the unnamed parts hidden. The Window fixture builds the
 * controls and menus and keeps pointers to those a test alters. A test changes the fixture and
 * then has the whole window walked again, so an unexpected extra entry fails it as surely as a
 * missing one.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "accessible_names.h"

namespace {

// A window with one control of each kind the programs use, all named.
struct Window {
    Window() {
        window.setWindowTitle(QStringLiteral("Window"));
        auto* client = new QWidget(&window);
        auto* layout = new QVBoxLayout(client);
        // The label is not made the field's buddy, so the field gets a name of its own in the next
        // lines and each can lose its name separately.
        label = new QLabel(QStringLiteral("Folder:"), client);
        field = new QLineEdit(client);
        field->setAccessibleName(QStringLiteral("Folder"));
        button = new QPushButton(QStringLiteral("&OK"), client);
        layout->addWidget(label);
        layout->addWidget(field);
        layout->addWidget(button);
        window.setCentralWidget(client);
        QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
        open = file->addAction(QStringLiteral("&Open"));
        QMenu* recent = file->addMenu(QStringLiteral("&Recent"));
        // An item two menus deep, never opened here, shows that the walk goes into closed
        // submenus.
        nested = recent->addAction(QStringLiteral("&1. notes.txt"));
        window.show();
    }
    QMainWindow window;
    QLabel* label;
    QLineEdit* field;
    QPushButton* button;
    QAction* open;
    QAction* nested;
};

}  // namespace

TEST(AccessibleNames, NamedControlsAndMenusPass) {
    Window w;
    EXPECT_EQ(unnamedControls(&w.window), QStringList());
}

TEST(AccessibleNames, EachKindOfUnnamedControlIsFound) {
    // The strings must be the words roleName uses, since the test looks for them in the reported
    // path. "menu item" comes twice: once directly under File, once in its submenu.
    const std::vector<std::pair<const char*, std::function<void(Window&)>>> cases = {
        {"text box", [](Window& w) { w.field->setAccessibleName(QString()); }},
        {"button", [](Window& w) { w.button->setText(QString()); }},
        {"label", [](Window& w) { w.label->setText(QString()); }},
        {"menu item", [](Window& w) { w.open->setText(QString()); }},
        {"menu item", [](Window& w) { w.nested->setText(QString()); }},
        {"window", [](Window& w) { w.window.setWindowTitle(QString()); }},
    };
    for (const auto& [kind, unname] : cases) {
        Window w;
        unname(w);
        const QStringList unnamed = unnamedControls(&w.window);
        // An ASSERT, because front() below needs an entry; a wrong count ends the test at that
        // case.
        ASSERT_EQ(unnamed.size(), 1)
            << kind << ": " << unnamed.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(unnamed.front().contains(QLatin1String(kind))) << unnamed.front().toStdString();
    }
}

TEST(AccessibleNames, HiddenControlsAndActionsAreLeftOut) {
    Window w;
    w.field->setAccessibleName(QString());
    w.field->hide();
    w.open->setText(QString());
    w.open->setVisible(false);
    EXPECT_EQ(unnamedControls(&w.window), QStringList());
}
