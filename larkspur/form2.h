#pragma once

#include "larkspur.h"

namespace larkspur {

// The About box.
class Form2 : public Form {
    Q_OBJECT
public:
    Form2();

    Label* Label1;
    Label* Label2;
    CommandButton* Command1;

private slots:
    void Command1_Click();
};

}  // namespace larkspur
