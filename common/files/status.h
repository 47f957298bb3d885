#pragma once

#include <string>

namespace files {

// The outcome of an operation on the outside world. On failure `error` holds the
// system's own reason ("Permission denied"), ready to be shown to the user.
struct [[nodiscard]] Status {
    bool ok = true;
    std::string error;
    // The trouble is the disk image a drive lives on (a format that cannot be
    // read, an image in use, mtools missing), not the file: `error` is then a
    // whole message of its own, naming the image and what to do.
    bool aboutImage = false;

    static Status success() { return {}; }
    static Status failure(std::string why) { return {false, std::move(why)}; }
    static Status imageTrouble(std::string message) { return {false, std::move(message), true}; }
    explicit operator bool() const { return ok; }
};

}  // namespace files
