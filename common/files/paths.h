#pragma once

#include <string>

namespace files {

// The parts of a host path, inside the file layer only.

// The folder holding `path`: "." for a bare name, "/" for an entry of the root.
inline std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last component of `path`.
inline std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The system ends a name at its first NUL, so such a name would reach some
// other file than the one meant: it is refused with this reason.
inline constexpr const char* kNulInName = "its name holds a NUL character";
inline bool holdsNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

}  // namespace files
