#pragma once

#include <string>

namespace files {

// The outcome of an operation on the outside world. On failure `error` holds the
// system's own reason ("Permission denied"), ready to be shown to the user.
struct [[nodiscard]] Status {
    bool ok = true;
    std::string error;

    static Status success() { return {}; }
    static Status failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

}  // namespace files
