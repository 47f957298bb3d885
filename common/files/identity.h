#pragma once

#include <cstdint>
#include <string>

namespace files {

// What one stat shows of a file: enough to tell that another program has
// written, replaced or removed it since. A rewrite changes the status-change
// time, which no program can set back, even where it keeps the size and puts
// the modification time back; a file renamed over it has another inode.
struct FileIdentity {
    bool exists = false;
    bool regularFile = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The file `path` names now, links followed; `exists` is false when there is
// none to see.
FileIdentity identifyFile(const std::string& path);

// The file a document was last read from or written to, as it was then.
class KnownFile {
public:
    void remember(std::string path, const FileIdentity& seen) {
        path_ = std::move(path);
        seen_ = seen;
    }
    // After a save: the file as written, so that the next save asks nothing.
    void rememberWritten(const std::string& path) { remember(path, identifyFile(path)); }
    void forget() { remember("", FileIdentity()); }

    // Whether a save to `path` would replace what another program wrote:
    // `path` is the file remembered, and the file there now is not the one
    // seen. A file that is gone holds nothing to lose, and a folder or device
    // in its place refuses the save by itself. One stat.
    bool changedBehind(const std::string& path) const;

private:
    std::string path_;
    FileIdentity seen_;
};

}  // namespace files
