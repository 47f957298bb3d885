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

// A reason as the end of a sentence: "is a folder" becomes "it is a folder.",
// and a reason gets one full stop.
inline std::string asSentence(const std::string& why) {
    std::string sentence = why.rfind("is ", 0) == 0 ? "it " + why : why;
    if (sentence.empty() || sentence.back() != '.') {
        sentence += '.';
    }
    return sentence;
}

}  // namespace files
