#pragma once

#include <string>

namespace files {

// Maps a drive-letter path such as "c:\Larkspur.cfg" to a path on the host.
// On Windows it is the path itself. Elsewhere drive x: is the folder (or link
// to one) `dosdevices/x:` inside `dataFolder`; `dosdevices/c:` is made on first
// use as a link to a new folder `drive_c` beside it. Backslashes become
// separators, doubled ones collapse, and each component matches an existing
// entry case-insensitively (an exact match wins). A path not in drive-letter
// form is a host path (backslashes become separators there too).
//
// A path holding a NUL names no file: its host path starts with a NUL, so the
// system sees an empty name, and this layer's operations refuse it, saying
// that the name holds a NUL character. Nothing is made for it.
std::string hostPath(const std::string& dosPath, const std::string& dataFolder);

}  // namespace files
