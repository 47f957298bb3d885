#pragma once

#include <string>

#include "status.h"

// Replaces the contents of `path` with `bytes` so that a failure at any point
// leaves the old file intact. Writes a temporary file beside the target and
// renames it over the target (keeping its permissions; a symbolic link stays a
// link and its target is replaced). Where a rename cannot serve (no new file
// allowed in the folder, several hard links, a file system that refuses) the
// old contents are copied aside first and the file is rewritten in place.
Status replaceFileContents(const std::string& path, const std::string& bytes);
