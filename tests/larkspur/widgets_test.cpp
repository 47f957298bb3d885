#include <QAbstractScrollArea>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

#include "larkspur_fixture.h"
#include "textview_probe.h"
#include "toolkit/twips.h"

using namespace larkspur;
using namespace toolkit;

namespace {

using WidgetsTest = LarkspurTest;

// Members are named by pointer to member, so the table can be written without a form;
// form->*c.item finds the real item later.
struct MenuCase {
    MenuItem* Form1::*item;
    MenuItem* Form1::*parent;  // null: on the menu bar
    const char* caption;
    QKeySequence shortcut;
    bool enabled;
};

TEST_F(WidgetsTest, MenuTreeHasItsCaptionsShortcutsAndStartingStates) {
    // The last two settings are blank, and the table expects win31 and cwin to be disabled. Their
    // own children are still expected to be enabled.
    configure({"c", "c:\\win95", "", ""});
    start();
    const QKeySequence none;
    const MenuCase cases[] = {
        {&Form1::mnuFile, nullptr, "&File", none, true},
        {&Form1::mnuItemOpen, &Form1::mnuFile, "&Open...", QKeySequence("Ctrl+O"), true},
        {&Form1::mnuItemSave, &Form1::mnuFile, "&Save", QKeySequence("Ctrl+S"), true},
        {&Form1::mnuItemPrint, &Form1::mnuFile, "&Print", QKeySequence("Ctrl+P"), true},
        {&Form1::mnuItemClose, &Form1::mnuFile, "&Close", none, false},
        {&Form1::mnuitemconfig, &Form1::mnuFile, "Co&nfiguration", none, true},
        {&Form1::mnuItemExit, &Form1::mnuFile, "E&xit", none, true},
        {&Form1::mnuitemsys, nullptr, "&System Files", none, true},
        {&Form1::mnuitemautobat, &Form1::mnuitemsys, "&1. Autoexec.bat", none, true},
        {&Form1::mnuitemautodos, &Form1::mnuitemsys, "&2. Autoexec.dos", none, true},
        {&Form1::mnuitemconsys, &Form1::mnuitemsys, "&3. Config.sys", none, true},
        {&Form1::mnuitemcondos, &Form1::mnuitemsys, "&4. Config.dos", none, true},
        {&Form1::mnuitemwin95, &Form1::mnuitemsys, "&5. Windows 95", none, true},
        {&Form1::mnuitemwin95ini, &Form1::mnuitemwin95, "&Win.ini", none, true},
        {&Form1::mnuitemsys95ini, &Form1::mnuitemwin95, "&System.ini", none, true},
        {&Form1::win31, &Form1::mnuitemsys, "&6. Windows 3.1x", none, false},
        {&Form1::win31winini, &Form1::win31, "&Win.ini", none, true},
        {&Form1::win31sysini, &Form1::win31, "&System.ini", none, true},
        {&Form1::cwin, &Form1::mnuitemsys, "&7. Chinese Windows", none, false},
        {&Form1::cwinwinini, &Form1::cwin, "&Win.ini", none, true},
        {&Form1::cwinsysini, &Form1::cwin, "&System.ini", none, true},
        {&Form1::mnuItemHelp, nullptr, "&Help", none, true},
        {&Form1::mnuItemAbout, &Form1::mnuItemHelp, "&About", QKeySequence("Ctrl+H"), true},
    };

    // The rows double as the expected order: each action is appended under its parent's menu as it
    // is met, so moving a row changes what is expected. The bar collects File, System Files and
    // Help, and mnuFile collects six actions from Open to Exit.
    std::map<QMenu*, std::vector<QAction*>> expectedChildren;
    std::vector<QAction*> expectedBar;
    for (const MenuCase& c : cases) {
        MenuItem* item = form->*c.item;
        SCOPED_TRACE(c.caption);
        // Stops the test here, since the next lines dereference the item.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Caption(), c.caption);
        EXPECT_EQ(item->Shortcut(), c.shortcut);
        EXPECT_EQ(item->Enabled(), c.enabled);
        // An item with children plays two parts: mnuitemwin95 gives its action as the fifth entry
        // of mnuitemsys, and its menu is the key for the two ini entries below it.
        if (c.parent) {
            expectedChildren[(form->*c.parent)->menu()].push_back(item->action());
        } else {
            expectedBar.push_back(item->action());
        }
    }
    // In this order, and nothing else: no separators.
    EXPECT_EQ(form->menuBar()->actions().toVector(),
              QList<QAction*>(expectedBar.begin(), expectedBar.end()));
    // The map is sorted by pointer, so the menus come in no fixed order; that does no harm because
    // each is compared separately. A parent that has no menu would have been filed under a null
    // key, which the assertion catches before the menu is used.
    for (const auto& [menu, children] : expectedChildren) {
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions(), QList<QAction*>(children.begin(), children.end()))
            << menu->title().toStdString();
    }
}

TEST_F(WidgetsTest, EditorWindowAsDesigned) {
    configureAll();
    start();
    EXPECT_EQ(form->Caption(), "Larkspur !");
    EXPECT_EQ(form->txtFile->accessibleName(), "Document");
    EXPECT_FALSE(TextViewProbe::wrapsLines(*form->txtFile));
    EXPECT_EQ(form->txtFile->pos(), QPoint(0, 0));
    EXPECT_TRUE(form->txtFile->Enabled());
    EXPECT_FALSE(form->windowIcon().isNull());
}

TEST_F(WidgetsTest, ConfigurationDialogFieldsAndFocusOrder) {
    // No configure call goes first here, unlike in the other tests, and the field texts below are
    // what the dialog shows in that state.
    start();
    Form3* dialog = configurationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Caption(), "Larkspur ! Configuration");
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    // Sizes are in twips, 1440 to the inch. At 96 dots per inch a pixel is 15 twips, so 6900 is
    // 460 pixels and the tolerance allows one pixel of rounding.
    EXPECT_NEAR(dialog->ScaleWidth(), 6900, 15);
    EXPECT_NEAR(dialog->ScaleHeight(), 4185, 15);

    struct Field {
        TextField* field;
        const char* text;
        const char* accessibleName;
    };
    const Field fields[] = {{dialog->Text1, "c", "Boot drive letter"},
                            {dialog->Text2, "c:\\win95", "Windows 95 folder"},
                            {dialog->Text3, "", "Windows 3.1x folder"},
                            {dialog->Text4, "", "Chinese Windows folder"}};
    for (const Field& f : fields) {
        EXPECT_EQ(f.field->Text(), f.text);
        EXPECT_EQ(f.field->accessibleName(), f.accessibleName);
        // A fresh QLineEdit supplies the reference, so the fields must keep Qt's default limit.
        // That includes the drive field, although its label asks for one letter.
        EXPECT_EQ(f.field->maxLength(), QLineEdit().maxLength());
    }
    EXPECT_EQ(dialog->Text3->parentWidget(), dialog->Frame1);
    EXPECT_EQ(dialog->Text4->parentWidget(), dialog->Frame1);
    EXPECT_EQ(dialog->Command1->text(), "&OK");
    EXPECT_TRUE(dialog->Command1->font().bold());
    EXPECT_EQ(dialog->Label2->Caption(), "Your Boot Drive : ( One letter only ) Required !");
    EXPECT_EQ(dialog->Label3->Caption(), "Windows 95 Folder : Required !");
    EXPECT_EQ(dialog->Label4->Caption(), "Windows 3.1x Folder: ( e.g.: C:\\WINDOWS )");
    EXPECT_EQ(dialog->Label5->Caption(), "Chinese Windows Folder: ( e.g.: C:\\CWIN )");

    // Whole captions, whatever the desktop's fonts.
    for (Label* label : {dialog->Label2, dialog->Label3, dialog->Label4, dialog->Label5}) {
        // Measures the text in the label's own font, so a caption that would be cut off fails even
        // if the string itself is right.
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
            << label->Caption();
    }

    EXPECT_EQ(dialog->focusWidget(), dialog->Text1);
    std::vector<QWidget*> order;
    // The focus chain is a ring, so walking from Text1 ends on coming back to it. Text1 itself is
    // therefore not in the list and is checked separately as the widget that starts with the
    // focus.
    for (QWidget* w = dialog->Text1->nextInFocusChain(); w != dialog->Text1;
         w = w->nextInFocusChain()) {
        // The ring also holds labels, frames and other widgets that Tab skips, so they are
        // filtered out. isVisibleTo asks whether a widget would show along with the dialog, which
        // does not depend on the dialog being on screen.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(dialog)) {
            order.push_back(w);
        }
    }
    const std::vector<QWidget*> expected = {dialog->Text2, dialog->Text3, dialog->Text4,
                                            dialog->Command1};
    EXPECT_EQ(order, expected);
}

TEST_F(WidgetsTest, AboutBoxAsDesigned) {
    configureAll();
    start();
    click(form->mnuItemAbout);
    Form2* about = aboutBox();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->Caption(), "About Larkspur !");
    EXPECT_EQ(about->Label2->Caption(), "Larkspur ! Version 1.0");
    EXPECT_TRUE(about->Label2->font().bold());
    EXPECT_TRUE(about->Label1->font().italic());
    EXPECT_FALSE(about->Label1->Caption().empty());
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
    // With the same tolerance of one pixel at 96 dots per inch, 5085 by 2610 twips is 339 by 174
    // pixels.
    EXPECT_NEAR(about->ScaleWidth(), 5085, 15);
    EXPECT_NEAR(about->ScaleHeight(), 2610, 15);
}

}  // namespace

namespace {

TEST_F(WidgetsTest, ShortcutsReachTheirCommandsFromTheTextBox) {
    configureAll();
    start();
    form->activateWindow();
    // Qt delivers shortcuts to the active window, so keys sent before activation could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->txtFile->setFocus();
    // Save and Print each raise one message on an empty text box, hence two answers; Open takes
    // the cancelled file answer.
    desktop.msgBoxAnswers = {msgbox::Ok, msgbox::Ok};
    desktop.fileAnswers.push_back({DialogAnswer::Cancelled, ""});

    // The keys go to the text box and not to the menu, so each shortcut has to get past the
    // focused editor. Save comes before Print, which fixes the order of the two messages checked
    // below.
    QTest::keyClick(form->txtFile, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(form->txtFile, Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(form->txtFile, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(form->txtFile, Qt::Key_H, Qt::ControlModifier);

    ASSERT_EQ(desktop.msgBoxes.size(), 2u);
    EXPECT_EQ(desktop.msgBoxes[0].prompt, "The Text box is empty. So, can't save");
    EXPECT_EQ(desktop.msgBoxes[1].prompt, "The Text box is empty, So can't print !");
    ASSERT_EQ(desktop.fileDialogs.size(), 1u);
    // Tells the dialog of Ctrl+O from one that Save might have raised.
    EXPECT_FALSE(desktop.fileDialogs[0].save);
    EXPECT_NE(aboutBox(), nullptr);
}

}  // namespace
