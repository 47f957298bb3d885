#pragma once

#include <QPointer>

#include "larkspur.h"

namespace larkspur {

class Form1;

// The configuration dialog: where the boot drive and the Windows folders are.
class Form3 : public Form {
    Q_OBJECT
public:
    explicit Form3(Form1& editor);

    Label* Label1;
    Label* Label2;
    TextField* Text1;
    Label* Label3;
    TextField* Text2;
    Frame* Frame1;
    Label* Label4;
    TextField* Text3;
    Label* Label5;
    TextField* Text4;
    CommandButton* Command1;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void Command1_Click();

private:
    Status writeFolderConfig(const Form1& editor);

    QPointer<Form1> editor_;
};

}  // namespace larkspur
