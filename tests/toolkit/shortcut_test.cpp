/*
 * Checks that a key bound in a form's menu belongs to the menu even while a text control has the
 * focus, whether the menu item is enabled or not. EditorForm gives each entry of kKeys a menu item
 * and counts its clicks by name; the fixture prepares the box so that a binding of its own would
 * show. Tests then send keys to the box or the single-line field and compare the click counts with
 * the text, selection and clipboard.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <map>

#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/twips.h"

using namespace toolkit;

namespace {

// The name is the menu caption, the index into items and clicks, and part of a test name, so it
// must be unique and hold only letters and digits.
struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// Keys the text box has a binding of its own for, and plain menu keys.
const Key kKeys[] = {
    {"CtrlX", Qt::Key_X, Qt::ControlModifier}, {"CtrlA", Qt::Key_A, Qt::ControlModifier},
    {"CtrlC", Qt::Key_C, Qt::ControlModifier}, {"CtrlV", Qt::Key_V, Qt::ControlModifier},
    {"CtrlU", Qt::Key_U, Qt::ControlModifier}, {"CtrlL", Qt::Key_L, Qt::ControlModifier},
    {"CtrlI", Qt::Key_I, Qt::ControlModifier}, {"AltBackspace", Qt::Key_Backspace, Qt::AltModifier},
    {"CtrlO", Qt::Key_O, Qt::ControlModifier}, {"CtrlS", Qt::Key_S, Qt::ControlModifier},
    {"CtrlP", Qt::Key_P, Qt::ControlModifier}, {"CtrlH", Qt::Key_H, Qt::ControlModifier},
    {"F2", Qt::Key_F2, Qt::NoModifier},        {"F3", Qt::Key_F3, Qt::NoModifier},
    {"F5", Qt::Key_F5, Qt::NoModifier},
};

// A window with both kinds of text control and one menu item for each key under test. Tests reach
// the items by name and read the click counts directly.
class EditorForm : public Form {
public:
    EditorForm() {
        MenuItem* file = addMenu("&File");
        MenuItem* tools = addMenu(file, "&Tools");
        for (const Key& key : kKeys) {
            // One key sits in a submenu, to show submenus pass keys on too.
            MenuItem* parent = key.key == Qt::Key_F5 ? tools : file;
            MenuItem* item = addItem(parent, std::string("&") + key.name,
                                     QKeySequence(QKeyCombination(key.modifiers, key.key)));
            // A count springs into being at 0 when first read, so a test can ask for a key that
            // was never clicked.
            QObject::connect(item, &MenuItem::Click, [this, key] { ++clicks[key.name]; });
            items[key.name] = item;
        }
        submenu = tools;
        box = new TextBox(client());
        twips::place(box, 0, 0, 6000, 3000);
        field = new TextField(client());
        twips::place(field, 0, 3100, 3000, 300);
        designInnerArea(1500, 1500, 6000, 3600);
    }
    TextBox* box;
    TextField* field;
    MenuItem* submenu;
    std::map<std::string, MenuItem*> items;
    std::map<std::string, int> clicks;
};

// The parameter pairs a key with whether its item is enabled. The TEST_F tests share this fixture
// but carry no parameter, so neither they nor SetUp may call GetParam.
class ShortcutTest : public ::testing::TestWithParam<std::tuple<Key, bool>> {
protected:
    void SetUp() override {
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // Something to undo, a partial selection and a clipboard text, so
        // each of the text box's own bindings would leave a trace.
        form.box->setText("hello world");
        form.box->setFocus();
        form.box->setSelStart(form.box->TextLength());
        QTest::keyClicks(form.box, "!");
        // The selection is made after the typing, which would replace it. The box now holds "hello
        // world!" with "hello" selected.
        form.box->setSelStart(0);
        form.box->setSelLength(5);
        QApplication::clipboard()->setText(QStringLiteral("CLIP"));
    }

    // An undo would drop the "!", a select-all would widen the selection, a cut or copy would
    // replace CLIP, and a paste would put CLIP in place of "hello".
    void expectTextBoxUntouched() {
        EXPECT_EQ(form.box->Text(), "hello world!");
        EXPECT_EQ(form.box->SelText(), "hello");
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("CLIP"));
    }

    EditorForm form;
};

}  // namespace

TEST_P(ShortcutTest, MenuOwnsTheKeyInTheTextBox) {
    const auto [key, enabled] = GetParam();
    form.items[key.name]->setEnabled(enabled);
    QTest::keyClick(form.box, key.key, key.modifiers);
    // A disabled item gets no click, yet the key must not fall through to the box either.
    EXPECT_EQ(form.clicks[key.name], enabled ? 1 : 0);
    expectTextBoxUntouched();
}

INSTANTIATE_TEST_SUITE_P(Keys, ShortcutTest,
                         ::testing::Combine(::testing::ValuesIn(kKeys), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Enabled" : "Disabled");
                         });

TEST_F(ShortcutTest, KeysOfADisabledSubmenuDoNothing) {
    form.submenu->setEnabled(false);
    QTest::keyClick(form.box, Qt::Key_F5);
    EXPECT_EQ(form.clicks["F5"], 0);
    // Triggering the action goes around the key handling, so this shows that the item itself is
    // inert while its submenu is disabled.
    form.items["F5"]->action()->trigger();
    EXPECT_EQ(form.clicks["F5"], 0);
    form.submenu->setEnabled(true);
    QTest::keyClick(form.box, Qt::Key_F5);
    EXPECT_EQ(form.clicks["F5"], 1);
}

TEST_F(ShortcutTest, SingleLineFieldPassesMenuKeysOnToo) {
    form.field->setFocus();
    form.field->setText("abc");
    form.field->selectAll();
    QTest::keyClick(form.field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(form.clicks["CtrlX"], 1);
    EXPECT_EQ(form.field->Text(), "abc");
    form.items["CtrlA"]->setEnabled(false);
    // The earlier selectAll left a selection, which would make the last check fail whatever Ctrl+A
    // did.
    form.field->deselect();
    QTest::keyClick(form.field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(form.field->hasSelectedText());
}

TEST_F(ShortcutTest, OrdinaryKeysStillReachTheTextBox) {
    form.box->setSelStart(form.box->TextLength());
    // No menu item has Ctrl+Z, so the box handles it and takes back the "!" typed in SetUp.
    QTest::keyClick(form.box, Qt::Key_Z, Qt::ControlModifier);  // the text box's own undo
    EXPECT_EQ(form.box->Text(), "hello world");
    QTest::keyClicks(form.box, "?");
    EXPECT_EQ(form.box->Text(), "hello world?");
}

TEST_F(ShortcutTest, CaptionsKeepAccessKeysAndShortcutsShow) {
    const MenuItem* open = form.items["CtrlO"];
    EXPECT_EQ(open->Caption(), "&CtrlO");
    EXPECT_EQ(open->Shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(open->action()->shortcutContext(), Qt::WindowShortcut);
}
