/*
 * Builds a fixed-size window of icon, text, dividing line, contact box and OK button, all in the
 * constructor; pressing OK, deactivation and loss of focus each unload it.
 */
#include "about.h"

#include "form1.h"
#include "toolkit/twips.h"

namespace penwick {

About::About() {
    setCaption("About Penwick");
    setIcon(penwickIcon());
    setSizable(false);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    // The window cannot be resized, so everything must fit this area: the lowest control, Text1,
    // ends at 2040 + 1215 = 3255, within the height of 3285.
    designInnerArea(2205, 1470, 4455, 3285);

    Image1 = new Picture(client());
    Image1->setPicture(penwickIcon());
    Image1->setAccessibleName(QStringLiteral("Penwick icon"));
    // At 96 dots per inch a pixel is 15 twips, so 495 makes the picture 33 pixels square.
    twips::place(Image1, 480, 360, 495, 495);

    Label1 = new Label(client());
    Label1->setCaption("Penwick 1.0 Final beta");
    twips::place(Label1, 1320, 240, 2055, 255);

    Label2 = new Label(client());
    Label2->setCaption("A plain-text editor.");
    twips::place(Label2, 1320, 480, 2055, 255);

    Label4 = new Label(client());
    Label4->setCaption("Part of the Larkspur and Penwick project.");
    Label4->setWordWrap(true);
    twips::place(Label4, 1320, 720, 2895, 495);

    Label5 = new Label(client());
    Label5->setCaption("Built with Qt 6 Widgets.");
    twips::place(Label5, 1320, 1320, 2895, 255);

    Label3 = new Label(client());
    Label3->setCaption("Thank you for using Penwick.");
    twips::place(Label3, 1320, 1560, 2895, 255);

    Line1 = new Line(client());
    // Equal heights at both ends make the line level, between Label3, which ends at 1815, and
    // Text1, which starts at 2040.
    Line1->setEnds(120, 1920, 4320, 1920);

    Text1 = new TextBox(client());
    // Without frame, scroll bars or a colour of its own, the text box looks like part of the
    // window.
    Text1->setFrameShape(QFrame::NoFrame);
    Text1->setBackColor(colors::ButtonFace);
    Text1->setScrollBars(TextBox::ScrollBars::Neither);
    Text1->setAccessibleName(QStringLiteral("Contact"));
    Text1->setText(
        "Questions or bug reports?\r\n"
        "Write to the issue tracker\r\n"
        "of the Larkspur and\r\n"
        "Penwick project.");
    twips::place(Text1, 120, 2040, 2775, 1215);

    Command1 = new CommandButton(client());
    Command1->setCaption("OK");
    Command1->setDefaultButton(true);
    twips::place(Command1, 3000, 2160, 1335, 375);

    // Enter presses OK from the start.
    Command1->setFocus();

    connect(Command1, &CommandButton::Click, this, &About::Command1_Click);
}

void About::Command1_Click() {
    Unload();
}

void About::Form_Deactivate() {
    Unload();
}

void About::Form_LostFocus() {
    Unload();
}

}  // namespace penwick
