/*
 * Asks for the boot drive and three Windows folders, stores them in the configuration file and has
 * the editor window load them back from there. OK runs the steps in a fixed order: check the two
 * required fields, write, reload, then unload the dialog and show the editor. A failed check,
 * write or reload gives a message and leaves the dialog open for another try.
 */
#include "form3.h"

#include <QCloseEvent>

#include "desktop/desktop.h"
#include "files/settings.h"
#include "form1.h"
#include "toolkit/twips.h"

namespace larkspur {

namespace {

// The parent owns the label, and positions count from the parent's corner: at left 3720 inside
// Frame1, which is itself at 120, a control stands at 3840 in the dialog.
Label* addLabel(QWidget* parent, const std::string& caption, double left, double top, double width,
                double height) {
    auto* label = new Label(parent);
    label->setCaption(caption);
    twips::place(label, left, top, width, height);
    return label;
}

TextField* addField(QWidget* parent, const std::string& text, const char* accessibleName,
                    double left, double top, double width, double height) {
    auto* field = new TextField(parent);
    field->setText(text);
    field->setAccessibleName(QString::fromLatin1(accessibleName));
    twips::place(field, left, top, width, height);
    return field;
}

// The designed widths suit narrow fonts; where the desktop's font is wider, a smaller
// or condensed one keeps the caption whole instead of cutting it short.
void fitCaption(Label* label) {
    QFont font = label->font();
    // A font sized in pixels reports -1 here; the steps below work in points, so it is left alone.
    if (font.pointSizeF() <= 0) {
        return;
    }
    // Captures the font by reference, so each call measures it as changed so far.
    const auto fits = [&] {
        return QFontMetrics(font).horizontalAdvance(label->text()) <= label->width();
    };
    if (!fits()) {
        font.setStretch(QFont::Condensed);
    }
    // The limit is tested before each step: from 8.25 points, at most five steps lead to 7. A
    // caption still too wide there stays so.
    while (!fits() && font.pointSizeF() > 7) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
    }
    label->setFont(font);
}

}  // namespace

Form3::Form3(Form1& editor) : editor_(&editor) {
    setCaption("Larkspur ! Configuration");
    setIcon(larkspurIcon());
    setSizable(false);
    setMinButton(false);
    setMaxButton(false);
    // Goes together with closeEvent, which refuses to close the window.
    setControlBox(false);
    setShowInTaskbar(false);
    designInnerArea(2190, 2670, 6900, 4185);

    Label1 =
        addLabel(client(), "You have to fill in this form before Larkspur ! can work perfectly !",
                 120, 120, 6735, 255);
    Label1->setAlignment(Qt::AlignCenter);
    QFont times(QStringLiteral("Times New Roman"));
    times.setPointSizeF(9.75);
    Label1->setFont(times);

    Label2 =
        addLabel(client(), "Your Boot Drive : ( One letter only ) Required !", 600, 720, 3255, 255);
    Text1 = addField(client(), "c", "Boot drive letter", 4080, 720, 375, 285);
    Label3 = addLabel(client(), "Windows 95 Folder : Required !", 1560, 1200, 2295, 255);
    Text2 = addField(client(), "c:\\win95", "Windows 95 folder", 4080, 1200, 2055, 285);

    Frame1 = new Frame(client());
    Frame1->setCaption("The Following is Optional");
    twips::place(Frame1, 120, 1680, 6615, 1575);
    Label4 = addLabel(Frame1, "Windows 3.1x Folder: ( e.g.: C:\\WINDOWS )", 240, 480, 3255, 255);
    Text3 = addField(Frame1, "", "Windows 3.1x folder", 3720, 480, 2055, 285);
    Label5 = addLabel(Frame1, "Chinese Windows Folder: ( e.g.: C:\\CWIN )", 240, 960, 3135, 255);
    Text4 = addField(Frame1, "", "Chinese Windows folder", 3720, 960, 2055, 285);

    Command1 = new CommandButton(client());
    Command1->setCaption("&OK");
    QFont sansSerif(QStringLiteral("MS Sans Serif"));
    sansSerif.setPointSizeF(8.25);
    sansSerif.setBold(true);
    Command1->setFont(sansSerif);
    Command1->setDefaultButton(true);
    twips::place(Command1, 2880, 3480, 1215, 495);

    // Must follow the placing above, because fitCaption measures against the width each label was
    // given. Label1 keeps the font set for it.
    for (Label* label : {Label2, Label3, Label4, Label5}) {
        fitCaption(label);
    }

    // Each call starts from the widget the one before ended on; Qt needs the pairs in this order
    // to form one chain.
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, Command1);
    Text1->setFocus();

    connect(Command1, &CommandButton::Click, this, &Form3::Command1_Click);
}

void Form3::Command1_Click() {
    // The editor window unloads this dialog when it goes; should it be gone all
    // the same, there is no menu to set and nothing to show.
    Form1* editor = editor_;
    if (!editor) {
        Unload();
        return;
    }
    Desktop& desktop = editor->desktop();
    if (Text1->text().isEmpty() || Text2->text().isEmpty()) {
        desktop.MsgBox("You must enter at least the drive letter and the Windows 95 Directory.",
                       msgbox::OkOnly, "Larkspur");
        return;
    }
    // Counts whole characters, not UTF-16 units, so one character outside the basic plane counts
    // as 1. An entry such as "c:" counts as 2 and is refused, and the field is emptied.
    if (Text1->text().toUcs4().size() >= 2) {
        desktop.MsgBox("Please Enter only the Drive Letter only", msgbox::OkOnly, "Larkspur");
        Text1->setText("");
        return;
    }

    Status written = writeFolderConfig(*editor);
    // Comes before the general failure test, which would also catch this case and show the wrong
    // message.
    if (!written && written.aboutImage) {
        editor->showImageTrouble(written.error);
        return;
    }
    if (!written) {
        desktop.MsgBox(
            std::string("Larkspur ! could not write ") + configFile + ": " + written.error + ".",
            msgbox::OkOnly, "Larkspur");
        return;
    }
    // A copy, not a reference, so the reload cannot change it. Only the folders in memory are put
    // back on failure; the file keeps what was just written.
    const FolderConfig before = editor->folders();
    Status loaded = editor->loadFolderConfig();
    if (!loaded) {
        editor->setFolders(before);
        if (loaded.aboutImage) {
            editor->showImageTrouble(loaded.error);
            return;
        }
        desktop.MsgBox(
            std::string("Larkspur ! could not read ") + configFile + " back: " + loaded.error + ".",
            msgbox::OkOnly, "Larkspur");
        return;
    }
    // Unloading destroys the dialog, so the next line goes through the local pointer and not
    // through the member.
    Unload();
    editor->Show();
}

// There is no close button: a close asked from outside (a window manager that draws one
// anyway) is refused, or the first run could be left with no window and no way out. OK and
// the editor window unload the dialog directly.
void Form3::closeEvent(QCloseEvent* event) {
    event->ignore();
}

// Values are written without names, so their order is the file's layout. Empty optional fields are
// written too, which keeps the later ones in their places.
Status Form3::writeFolderConfig(const Form1& editor) {
    SettingsWriter file;
    Status opened = file.open(editor.hostFile(configFile));
    if (!opened) {
        return opened;
    }
    for (const TextField* field : {Text1, Text2, Text3, Text4}) {
        file.writeSettingLine(SettingValue::string(field->Text()));
    }
    // The lines' own results are not looked at above; the status of close is what reports the
    // writing.
    return file.close();
}

}  // namespace larkspur
