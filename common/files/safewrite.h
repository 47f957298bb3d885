#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "files/status.h"

namespace files {

// Replaces the contents of `path` with `bytes` so that a failure at any point
// leaves the old file intact. Writes a temporary file beside the target and
// renames it over the target (keeping its permissions; a symbolic link stays a
// link and its target is replaced). Where a rename cannot serve (no new file
// allowed in the folder, several hard links, a file system that refuses) the
// old contents are copied aside first and the file is rewritten in place.
Status replaceFileContents(const std::string& path, const std::string& bytes);

// The same, for contents given in pieces (written one after another), so that
// a caller need not join a large text with its line end first.
Status replaceFileContents(const std::string& path, std::initializer_list<std::string_view> pieces);

}  // namespace files
