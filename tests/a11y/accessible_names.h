#pragma once

#include <QStringList>

class QWidget;

// What a screen reader finds unnamed in a window: each visible control and each
// menu item (in opened menus or not) whose accessible name is empty, described
// by its role and where it sits. The window's own title counts too.
QStringList unnamedControls(QWidget* window);
