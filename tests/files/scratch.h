#pragma once

#include <functional>
#include <string>

namespace files {

// A fresh folder for one test, removed with everything in it afterwards. Any
// user may enter it, so that a test can drop its privileges inside.
class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Raw bytes of a file, or of what is written, with no line rules applied.
std::string fileBytes(const std::string& path);
void putFileBytes(const std::string& path, const std::string& bytes);

// The names in a folder, sorted, "." and ".." left out.
std::string folderListing(const std::string& folder);

// How many file descriptors this process holds.
int openDescriptorCount();

// Runs `body` in a child process as an unprivileged user (root's permission
// checks always pass) and returns what it returned. "child failed: ..." when
// the child could not run it.
std::string runUnprivileged(const std::function<std::string()>& body);
inline constexpr unsigned kNobody = 65534;

}  // namespace files
