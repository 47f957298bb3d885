#include "form1.h"

Form1::Form1() { setCaption("Larkspur !"); }
