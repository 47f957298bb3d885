#include "files/safewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "files/fd.h"
#include "files/paths.h"

namespace files {

namespace {

using Pieces = std::span<const std::string_view>;

RewriteHook rewriteHook = nullptr;

bool goOn(RewriteStep step) {
    return !rewriteHook || rewriteHook(step);
}

std::string& programName() {
    static std::string name = "editor";
    return name;
}

// What a temporary file is for, in its name.
constexpr std::string_view kSave = "save";  // the new contents, renamed into place
constexpr std::string_view kOld = "old";    // the old contents, while rewritten in place

// Longer names are cut in a temporary file's name, so that it stays a valid
// name; such a temporary no longer tells whose it is.
constexpr std::size_t kLongestStem = 200;

// ".doc.txt.larkspur-save-", which mkstemp completes with six letters or digits.
std::string temporaryPrefix(const std::string& name, std::string_view purpose) {
    // Appended piece by piece: GCC 12 at -O3 sees a false overlap in the
    // chain of operator+ (-Wrestrict).
    const std::string_view stem = std::string_view(name).substr(0, kLongestStem);
    std::string prefix;
    prefix.reserve(stem.size() + programName().size() + purpose.size() + 4);
    prefix.append(".").append(stem).append(".").append(programName()).append("-");
    prefix.append(purpose).append("-");
    return prefix;
}

// A temporary file that removes itself unless it is kept.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path.empty()) {
            ::unlink(path.c_str());
        }
    }
    // mkstemp in `folder`; false with errno set when the folder refuses.
    bool create(const std::string& folder, const std::string& stem, std::string_view purpose) {
        std::string pattern = folder + "/" + temporaryPrefix(stem, purpose) + "XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        file.reset(fd);
        path = pattern;
        return true;
    }
    void keep() { path.clear(); }

    FileDescriptor file;
    std::string path;
};

Status systemFailure(int error) {
    return Status::failure(std::strerror(error));
}
Status lastFailure() {
    return systemFailure(errno);
}

// The file a chain of symbolic links ends at (which may not exist yet).
bool resolveLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        std::vector<char> link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) {
            return false;
        }
        const std::string next(link.data(), static_cast<std::size_t>(length));
        target = next.starts_with('/') ? next : folderOf(target) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

// Writes in slices and starts each slice on its way to the disk at once, so
// that the final fsync has little left to wait for.
bool writeAll(int fd, const char* data, std::size_t size, off_t offset) {
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, std::min(size, kSlice), offset);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
#ifdef __linux__
        ::sync_file_range(fd, offset, done, SYNC_FILE_RANGE_WRITE);
#endif
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

bool writePieces(int fd, Pieces pieces) {
    off_t offset = 0;
    for (std::string_view piece : pieces) {
        if (!writeAll(fd, piece.data(), piece.size(), offset)) {
            return false;
        }
        offset += static_cast<off_t>(piece.size());
    }
    return true;
}

off_t totalSize(Pieces pieces) {
    off_t total = 0;
    for (std::string_view piece : pieces) {
        total += static_cast<off_t>(piece.size());
    }
    return total;
}

// Copies the whole of `from` over `to` from the start, then cuts `to` there.
bool copyContents(int from, int to) {
    std::vector<char> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!writeAll(to, buffer.data(), static_cast<std::size_t>(got), offset)) {
            return false;
        }
        offset += got;
    }
    return ::ftruncate(to, offset) == 0 && ::fsync(to) == 0;
}

// The process's umask, read where the system shows it: setting it in order to
// read it back would give a file another thread creates meanwhile mode 0666.
mode_t currentUmask() {
    FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char buffer[4096];
    ssize_t got = -1;
    if (status.get() >= 0) {
        do {
            got = ::read(status.get(), buffer, sizeof buffer);
        } while (got < 0 && errno == EINTR);
    }
    if (got > 0) {
        const std::string_view text(buffer, static_cast<std::size_t>(got));
        constexpr std::string_view kLabel = "\nUmask:";
        std::size_t at = text.find(kLabel);
        if (at != std::string_view::npos) {
            at = text.find_first_not_of(" \t", at + kLabel.size());
            unsigned mask = 0;
            const char* begin = text.data() + std::min(at, text.size());
            const auto [end, error] = std::from_chars(begin, text.data() + text.size(), mask, 8);
            if (error == std::errc() && end != begin && mask <= 0777) {
                return static_cast<mode_t>(mask);
            }
        }
    }
    // Kernels before 4.7 show no umask there.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t modeForNewFiles() {
    return 0666 & ~currentUmask();
}

// Makes the entry of a renamed file durable. Some file systems cannot sync a
// folder; the file itself is on disk by then, so that is no failure.
void syncFolder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

std::string systemTemporaryFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

// Rewrites `target` in place, keeping a copy of its old contents until the new
// ones are on disk. Used where no new file may take its place.
Status rewriteInPlace(const std::string& target, Pieces pieces) {
    FileDescriptor file(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return lastFailure();
    }
    TemporaryFile copy;
    std::string copyFolder = folderOf(target);
    if (!copy.create(copyFolder, nameOf(target), kOld)) {
        copyFolder = systemTemporaryFolder();
        if (!copy.create(copyFolder, nameOf(target), kOld)) {
            return lastFailure();
        }
    }
    if (!copyContents(file.get(), copy.file.get())) {
        return lastFailure();
    }
    // The copy must still be there after a power cut that the rewrite would not survive.
    syncFolder(copyFolder);
    if (!goOn(RewriteStep::OldContentsCopied)) {
        copy.keep();
        return Status::failure("interrupted");
    }

    const bool written = writePieces(file.get(), pieces);
    if (written && !goOn(RewriteStep::NewContentsWritten)) {
        copy.keep();
        return Status::failure("interrupted");
    }
    if (written && ::ftruncate(file.get(), totalSize(pieces)) == 0 && ::fsync(file.get()) == 0 &&
        file.close()) {
        return Status::success();
    }
    const int writeError = errno;
    if (file.get() < 0) {
        file.reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    }
    if (file.get() >= 0 && copyContents(copy.file.get(), file.get())) {
        return systemFailure(writeError);
    }
    copy.keep();
    return Status::failure(std::string(std::strerror(writeError)) +
                           "; the old contents are kept in " + copy.path);
}

bool isLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Removes the temporary files that saves of `target` cut short left beside
// it: regular files of ours, named exactly as such a save names them and
// unchanged for over a minute (younger ones may belong to a save still running
// elsewhere). Timed by the file system's clock, from the file just written.
void removeLeftovers(const std::string& target) {
    const std::string name = nameOf(target);
    struct stat written;
    if (name.size() > kLongestStem || ::stat(target.c_str(), &written) != 0) {
        return;
    }
    DIR* folder = ::opendir(folderOf(target).c_str());
    if (!folder) {
        return;
    }
    const std::string prefix = temporaryPrefix(name, kSave);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view entryName = entry->d_name;
        if (entryName.size() != prefix.size() + 6 || !entryName.starts_with(prefix) ||
            !std::all_of(entryName.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                         entryName.end(), isLetterOrDigit)) {
            continue;
        }
        struct stat info;
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            written.st_mtim.tv_sec - info.st_mtim.tv_sec > 60) {
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

// Gives the new file the old one's owner and group, as far as we may.
bool keepOwnership(int fd, const struct stat& old) {
    // Only root may give a file away; a group of our own is the next best.
    const bool changed = ::fchown(fd, old.st_uid, old.st_gid) == 0 ||
                         ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    struct stat now;
    return changed && ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid &&
           now.st_gid == old.st_gid;
}

// The save itself, once links are followed to the file they end at.
Status replaceResolved(const std::string& target, Pieces pieces) {
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return lastFailure();
    }
    if (exists && S_ISDIR(old.st_mode)) {
        return Status::failure("is a folder");
    }
    if (exists && !S_ISREG(old.st_mode)) {
        return Status::failure("is not a regular file");
    }
    // A read-only file stays read-only, though the folder would let a new
    // file take its place.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return lastFailure();
    }
    if (exists && old.st_nlink > 1) {
        // A new file would take this name away from its other links.
        return rewriteInPlace(target, pieces);
    }

    const std::string folder = folderOf(target);
    TemporaryFile replacement;
    if (!replacement.create(folder, nameOf(target), kSave)) {
        if (exists && (errno == EACCES || errno == EPERM)) {
            return rewriteInPlace(target, pieces);
        }
        return lastFailure();
    }
    const int fd = replacement.file.get();
    if (!writePieces(fd, pieces) || ::fsync(fd) != 0) {
        return lastFailure();
    }
    if (exists) {
        // Ownership first: changing it may clear the set-id bits. A file we
        // could not make ours again (someone else's, in a shared folder) is
        // rewritten in place instead, so that it keeps its owner and group.
        if (!keepOwnership(fd, old)) {
            return rewriteInPlace(target, pieces);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            return lastFailure();
        }
    } else if (::fchmod(fd, modeForNewFiles()) != 0) {
        return lastFailure();
    }
    if (!replacement.file.close()) {
        return lastFailure();
    }
    if (::rename(replacement.path.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        if (exists && (renameError == EXDEV || renameError == EPERM || renameError == EBUSY ||
                       renameError == EACCES)) {
            return rewriteInPlace(target, pieces);
        }
        return systemFailure(renameError);
    }
    replacement.keep();
    syncFolder(folder);
    return Status::success();
}

}  // namespace

void setProgramName(std::string_view name) {
    std::string kept(name.substr(0, 32));
    for (char& c : kept) {
        if (!isLetterOrDigit(c) && c != '-') {
            c = '_';
        }
    }
    programName() = kept.empty() ? "editor" : kept;
}

void setRewriteHook(RewriteHook hook) {
    rewriteHook = hook;
}

std::vector<std::string> interruptedRewrites(const std::string& path) {
    std::vector<std::string> copies;
    std::string target;
    if (holdsNul(path) || !resolveLinks(path, target)) {
        return copies;
    }
    const std::string name = nameOf(target);
    if (name.size() > kLongestStem) {
        return copies;
    }
    DIR* folder = ::opendir(folderOf(target).c_str());
    if (!folder) {
        return copies;
    }
    const std::string start = "." + name + ".";
    const std::string end = std::string("-") + std::string(kOld) + "-";
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view entryName = entry->d_name;
        // ".doc.txt." then a program's name, "-old-" and six letters or digits.
        if (entryName.size() < start.size() + 1 + end.size() + 6 || !entryName.starts_with(start)) {
            continue;
        }
        const std::string_view tail = entryName.substr(entryName.size() - 6);
        const std::string_view rest =
            entryName.substr(start.size(), entryName.size() - start.size() - 6);
        if (!std::all_of(tail.begin(), tail.end(), isLetterOrDigit) || !rest.ends_with(end)) {
            continue;
        }
        const std::string_view program = rest.substr(0, rest.size() - end.size());
        if (!std::all_of(program.begin(), program.end(),
                         [](char c) { return isLetterOrDigit(c) || c == '-' || c == '_'; })) {
            continue;
        }
        struct stat info;
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            copies.emplace_back(entryName);
        }
    }
    ::closedir(folder);
    std::sort(copies.begin(), copies.end());
    return copies;
}

static Status replacePieces(const std::string& path, Pieces pieces) {
    if (holdsNul(path)) {
        return Status::failure(kNulInName);
    }
    std::string target;
    if (!resolveLinks(path, target)) {
        return lastFailure();
    }
    const Status saved = replaceResolved(target, pieces);
    if (saved) {
        removeLeftovers(target);
    }
    return saved;
}

Status replaceFileContents(const std::string& path, const std::string& bytes) {
    return replaceFileContents(path, {std::string_view(bytes)});
}

Status replaceFileContents(const std::string& path,
                           std::initializer_list<std::string_view> pieces) {
    return replacePieces(path, Pieces(pieces.begin(), pieces.size()));
}

Status replaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces) {
    return replacePieces(path, Pieces(pieces));
}

std::string interruptedSaveNotice(const std::string& path) {
    const std::vector<std::string> copies = interruptedRewrites(path);
    if (copies.empty()) {
        return "";
    }
    std::string notice = "An earlier save of " + path.substr(path.find_last_of('/') + 1) +
                         " was interrupted; its previous contents are in ";
    for (std::size_t i = 0; i < copies.size(); ++i) {
        notice += (i == 0 ? "" : i + 1 == copies.size() ? " and " : ", ") + copies[i];
    }
    return notice + ".";
}

}  // namespace files
