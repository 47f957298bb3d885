#pragma once

#include <cstdint>
#include <string>

#include "desktop/desktop.h"

class QWidget;

namespace toolkit {

// The one dialog control of a main window. Its properties are kept between
// dialogs. A Show operation returns false when it fails: always when its
// dialog cannot be shown, and on Cancel while CancelError is true (every
// property is then left as it was). While CancelError is false a Cancel
// returns true, with FileName (file dialogs) or FontName (Font) set to ""
// and Color kept.
class CommonDialog {
public:
    CommonDialog(desktop::Desktop& desktop, QWidget* owner) : desktop_(desktop), owner_(owner) {}

    // Bits of Flags. Whatever dialog the program meant it for, 2 makes the
    // next Save dialogs ask before accepting an existing file.
    enum Flag : int32_t { OverwritePrompt = 2 };

    bool CancelError = false;
    std::string Filter;
    std::string FileName;
    int32_t Flags = 0;
    int32_t Color = 0;
    std::string FontName;
    float FontSize = 0;
    bool FontBold = false;
    bool FontItalic = false;

    bool ShowOpen();
    bool ShowSave();  // Flags & OverwritePrompt: ask before accepting an existing file
    bool ShowPrinter();
    bool ShowFont();
    bool ShowColor();

private:
    bool finish(desktop::DialogAnswer answer);
    desktop::Desktop& desktop_;
    QWidget* owner_;
};

}  // namespace toolkit
