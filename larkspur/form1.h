#pragma once

#include "form.h"

class Form1 : public Form {
    Q_OBJECT
public:
    Form1();
};
