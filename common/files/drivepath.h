#pragma once

#include <string>

#include "files/drive.h"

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
//
// When `dosdevices/x:` is a disk image instead (a regular file or a block
// device, usually through a link), this is the path the folder lookup would
// give, which names nothing; locate() reaches the file.
std::string hostPath(const std::string& dosPath, const std::string& dataFolder);

// The file a drive-letter path names, on the drive it belongs to: drive x: is
// a folder drive (the host path above) unless `dosdevices/x:` is a disk image,
// where it is the FAT volume the letter takes. Letters linked to the same image
// take its FAT volumes in turn, in alphabetical order. A path not in
// drive-letter form is a host path.
Location locate(const std::string& dosPath, const std::string& dataFolder);

}  // namespace files
