#pragma once

#include "penwick.h"

namespace penwick {

// The About window: modeless, built anew each time it opens, gone as soon as
// the user turns away from it.
class About : public Form {
    Q_OBJECT
public:
    About();

    Picture* Image1;
    Label* Label1;
    Label* Label2;
    Label* Label4;
    Label* Label5;
    Label* Label3;
    Line* Line1;
    TextBox* Text1;
    CommandButton* Command1;

protected:
    void Form_Deactivate() override;
    void Form_LostFocus() override;

private slots:
    void Command1_Click();
};

}  // namespace penwick
