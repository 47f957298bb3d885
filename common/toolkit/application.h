#pragma once

#include <QString>
#include <string_view>

namespace toolkit {

// What a program settles before its first window: its QApplication ends with
// its last Form, not its last visible window, and the desktop shell can match
// its windows to `desktopFileName`; its saves name their temporary files after
// `programName`; and a write past the file size limit fails instead of ending it.
void setUpApplication(std::string_view programName, const QString& desktopFileName);

}  // namespace toolkit
