#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "files/drive.h"

namespace files {

// A drive that is the `index`th FAT volume (in the order DOS letters them) of
// the disk image or block device `image`. `drivePath` is what the user asked
// for, as messages about the image name it. A drive whose image cannot serve
// answers every operation with a message saying why.
std::shared_ptr<const Drive> imageDrive(const std::string& image, int index,
                                        const std::string& drivePath);

// Another process of this user that has the file open for writing.
struct ImageWriter {
    pid_t pid = 0;
    std::string program;
};
std::optional<ImageWriter> findImageWriter(int imageFd);

// Saves into an image go through these steps; a test may stop the program at
// one (1: the new contents are under a temporary name, 2: they took the old
// name, 3: the attributes are back). Empty in the programs.
void setImageSaveStepHook(std::function<void(int step)> hook);

}  // namespace files
