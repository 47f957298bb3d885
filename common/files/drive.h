#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "files/status.h"

namespace files {

struct TextFileRead;

// A drive holds files: a folder of the host (the host's own paths), or a FAT
// file system inside a disk image. The file layer's operations go through it.
class Drive {
public:
    virtual ~Drive() = default;
    virtual TextFileRead read(const std::string& path) const = 0;
    virtual Status checkReadable(const std::string& path) const = 0;
    // Replaces the file whole, or leaves it as it was.
    virtual Status write(const std::string& path,
                         std::span<const std::string_view> pieces) const = 0;
    // Whether the folder that would hold `path` exists.
    virtual Status checkFolder(const std::string& path) const = 0;
};

// The host's own file system.
const std::shared_ptr<const Drive>& folderDrive();

// A file on some drive. A plain string is a path of the host.
struct Location {
    Location(std::string hostPath) : path(std::move(hostPath)) {}
    Location(const char* hostPath) : path(hostPath) {}
    Location(std::shared_ptr<const Drive> on, std::string pathOnDrive)
        : drive(std::move(on)), path(std::move(pathOnDrive)) {}

    const Drive& on() const { return drive ? *drive : *folderDrive(); }
    bool onImage() const { return drive != nullptr && drive != folderDrive(); }

    std::shared_ptr<const Drive> drive;  // null: the host's file system
    std::string path;
};

}  // namespace files
