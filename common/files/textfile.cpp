#include "files/textfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "files/fd.h"
#include "files/paths.h"
#include "files/safewrite.h"
#include "files/statidentity.h"

namespace files {

namespace {

// Why a file of this kind is no document, or nullptr when it is a regular file.
const char* refusal(mode_t mode) {
    if (S_ISREG(mode)) {
        return nullptr;
    }
    if (S_ISDIR(mode)) {
        return "is a folder";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "is a device";
    }
    return "is not a regular file";
}

}  // namespace

// Each lone CR becomes CR LF and the last line gets its line end. Files
// without lone CRs, the usual case, cost a single scan.
void normalizeLineEnds(std::string& text) {
    if (text.empty()) {
        return;
    }
    const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // Branch-free, so that the compiler can run it many bytes at a time.
    std::size_t loneCrs = data[size - 1] == '\r';
    for (std::size_t i = 0; i + 1 < size; ++i) {
        loneCrs += (data[i] == '\r') & (data[i + 1] != '\n');
    }
    // A final lone CR is counted above; only an unterminated last line needs more.
    const bool lastLineOpen =
        text.back() != '\r' && !(text.back() == '\n' && size >= 2 && text[size - 2] == '\r');
    const std::size_t extra = loneCrs + (lastLineOpen ? 2 : 0);
    if (extra == 0) {
        return;
    }
    text.resize(size + extra);
    char* out = text.data();
    std::size_t write = size + extra;
    if (lastLineOpen) {
        out[--write] = '\n';
        out[--write] = '\r';
    }
    // Widening from the back never overtakes the bytes still to be moved.
    for (std::size_t read = size; read-- > 0 && write != read + 1;) {
        const char c = out[read];
        if (c == '\r' && (read + 1 == size || out[read + 1] != '\n')) {
            out[--write] = '\n';
        }
        out[--write] = c;
    }
}

namespace {

// A fresh buffer faults in a page at a time as it is first written: at a
// gigabyte, 262,144 faults that cost several times the read itself. The
// kernel is asked to put its pages in place first, from a few threads at
// once over parts of it; where it cannot, the faults happen as before.
void prefault(char* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kPart = std::size_t{64} * 1024 * 1024;
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kPage - 1);
    if (to <= from || to - from < 2 * kPart) {
        return;
    }
    const std::size_t parts = std::min<std::size_t>(4, (to - from) / kPart);
    const std::size_t step = ((to - from) / parts + kPage - 1) & ~(kPage - 1);
    auto populate = [&](std::size_t i) {
        const std::uintptr_t a = from + i * step;
        const std::uintptr_t b = std::min<std::uintptr_t>(a + step, to);
        if (a < b) {
            ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
        }
    };
    std::vector<std::thread> workers;
    try {
        for (std::size_t i = 1; i < parts; ++i) {
            workers.emplace_back(populate, i);
        }
    } catch (const std::system_error&) {
        // No thread to be had: this one does what is left.
        for (std::size_t i = workers.size() + 1; i < parts; ++i) {
            populate(i);
        }
    }
    populate(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
#else
    (void)data;
    (void)size;
#endif
}

// After a failed read, keeps only the lines that were read to their end.
void dropUnfinishedLine(std::string& text) {
    const std::size_t lastEnd = text.find_last_of('\r');
    text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
}

TextFileRead readHostFile(const std::string& path) {
    TextFileRead result;
    if (holdsNul(path)) {
        result.error = kNulInName;
        return result;
    }
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    struct stat info;
    if (::fstat(file.get(), &info) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (const char* why = refusal(info.st_mode)) {
        result.error = why;
        return result;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    result.opened = true;
    result.identity = identityOf(info);
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxTextFileSize) {
        result.error = "is too large";
        return result;
    }

    try {
        // Room for the final line end as well, and one byte more than
        // announced, which shows a file that grows while we read.
        std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
        std::string& text = result.text;
        text.reserve(capacity + 2);
        prefault(text.data(), text.capacity());
        text.resize(capacity);
        std::size_t filled = 0;
        for (;;) {
            if (filled == capacity) {
                if (capacity > kMaxTextFileSize) {
                    text.clear();
                    result.error = "is too large";
                    return result;
                }
                capacity = std::min(capacity * 2, kMaxTextFileSize + 1);
                text.resize(capacity);
            }
            const ssize_t got = ::read(file.get(), text.data() + filled, capacity - filled);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                result.error = std::strerror(errno);
                text.resize(filled);
                dropUnfinishedLine(text);
                normalizeLineEnds(text);
                return result;
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        text.resize(filled);
        normalizeLineEnds(text);
    } catch (const std::bad_alloc&) {
        result.text = std::string();
        result.error = "is too large";
        return result;
    }
    result.complete = true;
    return result;
}

Status checkHostFile(const std::string& path) {
    if (holdsNul(path)) {
        return Status::failure(kNulInName);
    }
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return Status::failure(std::strerror(errno));
    }
    struct stat info;
    if (::fstat(file.get(), &info) != 0) {
        return Status::failure(std::strerror(errno));
    }
    if (const char* why = refusal(info.st_mode)) {
        return Status::failure(why);
    }
    char byte;
    if (::read(file.get(), &byte, 1) < 0) {
        return Status::failure(std::strerror(errno));
    }
    return Status::success();
}

// The host's own files, as they always were.
class FolderDrive : public Drive {
public:
    TextFileRead read(const std::string& path) const override { return readHostFile(path); }
    Status checkReadable(const std::string& path) const override { return checkHostFile(path); }
    Status write(const std::string& path, std::span<const std::string_view> pieces) const override {
        return replaceFileContents(path,
                                   std::vector<std::string_view>(pieces.begin(), pieces.end()));
    }
    Status checkFolder(const std::string& path) const override {
        if (holdsNul(path)) {
            return Status::failure(kNulInName);
        }
        struct stat info;
        if (::stat(folderOf(path).c_str(), &info) != 0) {
            return Status::failure(std::strerror(errno));
        }
        if (!S_ISDIR(info.st_mode)) {
            return Status::failure(std::strerror(ENOTDIR));
        }
        return Status::success();
    }
};

}  // namespace

const std::shared_ptr<const Drive>& folderDrive() {
    static const std::shared_ptr<const Drive> drive = std::make_shared<FolderDrive>();
    return drive;
}

TextFileRead readTextFile(const Location& file) {
    return file.on().read(file.path);
}

Status checkReadable(const Location& file) {
    return file.on().checkReadable(file.path);
}

Status writeTextFile(const Location& file, const std::string& text) {
    const std::string_view pieces[] = {std::string_view(text), std::string_view("\r\n")};
    return file.on().write(file.path, pieces);
}

Status writeTextFile(const Location& file, std::vector<std::string_view> pieces) {
    pieces.emplace_back("\r\n");
    return file.on().write(file.path, pieces);
}

}  // namespace files
