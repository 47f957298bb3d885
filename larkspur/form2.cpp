/*
 * Lays out a small fixed-size window once, in its constructor, with two centred labels over an OK
 * button; the button's Click is the one signal connected here, and it unloads the window.
 */
#include "form2.h"

#include "toolkit/twips.h"

namespace larkspur {

namespace {

// The fractional size needs setPointSizeF, since setPointSize takes whole points: 9.75 points are
// 13 pixels at 96 dots per inch.
QFont timesNewRoman(bool italic, bool bold) {
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(9.75);
    font.setItalic(italic);
    font.setBold(bold);
    return font;
}

}  // namespace

Form2::Form2() {
    setCaption("About Larkspur !");
    setIcon(larkspurIcon());
    setSizable(false);
    setMinButton(false);
    setMaxButton(false);
    designInnerArea(2895, 3150, 5085, 2610);

    Label1 = new Label(client());
    Label1->setCaption(
        "Larkspur ! keeps the start-up and configuration files of your DOS and Windows "
        "installations one menu away.");
    Label1->setAlignment(Qt::AlignCenter);
    // The caption holds no line breaks, so wrapping is what spreads it over the label's height.
    Label1->setWordWrap(true);
    Label1->setFont(timesNewRoman(true, false));
    twips::place(Label1, 120, 120, 4695, 975);

    Label2 = new Label(client());
    Label2->setCaption("Larkspur ! Version 1.0");
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setFont(timesNewRoman(false, true));
    twips::place(Label2, 360, 1320, 4215, 375);

    Command1 = new CommandButton(client());
    Command1->setCaption("&OK");
    Command1->setDefaultButton(true);
    twips::place(Command1, 2040, 1920, 1095, 495);

    connect(Command1, &CommandButton::Click, this, &Form2::Command1_Click);
}

void Form2::Command1_Click() {
    Unload();
}

}  // namespace larkspur
