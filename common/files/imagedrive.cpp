/*
 * Serves files on a FAT volume inside a disk image by running mtools against an open image, the
 * volume being chosen by its byte offset. The factory reads the layout once, and a failure there
 * is kept as a message that later operations return. Reading copies the file out to a private host
 * folder and loads it from there; a successful check leaves its bytes in a shared slot for the
 * read that follows. A save writes a temporary file inside the image, moves it over the target,
 * restores the attributes, clears leftovers and syncs, in that order, so that the old contents
 * stay in place until the move.
 */
#include "files/imagedrive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "files/fd.h"
#include "files/mtools.h"
#include "files/partitions.h"
#include "files/paths.h"
#include "files/textfile.h"

namespace files {

namespace {

// FAT's own limit on a long name, in characters.
constexpr std::size_t kLongestFatName = 255;
constexpr int kToolSeconds = 60;

// A function-local static exists from its first use, whatever order the program's globals are
// built in. No lock guards it, so the hook has to be set while no save is running.
std::function<void(int)>& saveStepHook() {
    static std::function<void(int)> hook;
    return hook;
}

// A save calls this with 1 once the temporary file is in the image, 2 once it has taken the
// target's name, and 3 once the attributes are settled.
void saveStep(int step) {
    if (saveStepHook()) {
        saveStepHook()(step);
    }
}

// Characters no FAT name may hold, and those mtools would take as a pattern.
bool fatRefuses(unsigned char c) {
    // The control range is tested first because strchr would also find a zero byte, as the end of
    // its string. Bytes from 0x80 up pass, so names outside ASCII are allowed.
    return c < 0x20 || c == 0x7F || std::strchr("\"*/:<>?\\|[]", c) != nullptr;
}

// Why `path` ("/WINDOWS/WIN.INI") can be no name on a FAT drive, or nothing.
std::optional<std::string> badName(const std::string& path) {
    // Names go on to mtools as C strings, which a NUL would cut short, so that another file would
    // be meant.
    if (holdsNul(path)) {
        return std::string(kNulInName);
    }
    // Starts behind the leading slash. For "/WINDOWS/WIN.INI" the first part runs from 1 to 8 and
    // the second from 9 to 16, the end of the string. The path "/" has no parts and passes.
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string_view part = std::string_view(path).substr(start, end - start);
        if (part.size() > kLongestFatName) {
            return std::string(std::strerror(ENAMETOOLONG));
        }
        if (std::any_of(part.begin(), part.end(),
                        [](char c) { return fatRefuses(static_cast<unsigned char>(c)); })) {
            return std::string("its name holds a character that FAT does not allow");
        }
        start = end + 1;
    }
    return std::nullopt;
}

// "/WINDOWS/WIN.INI" gives "/WINDOWS". "/WIN.INI" has its last slash at 0 and gives "/", not an
// empty string, and so does a path without a slash.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// To mtools a leading "::" means the image given with -i, so "/WINDOWS/WIN.INI" becomes
// "::/WINDOWS/WIN.INI". Without it the name would be taken for a host file.
std::string inImage(const std::string& path) {
    return "::" + (path.empty() ? std::string("/") : path);
}

// The sizes are compared first, since this form of std::equal reads as many characters from `b` as
// `a` has. The casts keep negative char values out of tolower, where they are undefined.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips the padding of the fixed-width name columns in an mdir listing: "WIN     " gives "WIN",
// and a column of blanks gives an empty string.
std::string trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return std::string(text);
}

// A directory entry as mdir shows it.
struct Entry {
    // Stays false after a successful lookup when nothing has the name; real failures travel in the
    // Status instead.
    bool found = false;
    bool folder = false;
    std::string name;  // as stored: the long name, else the short one
};

// What the identity of the image was when some bytes were read from it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    // Every field must agree before kept bytes are used. The change time is included because a
    // write can leave the size as it was and the modification time can be set back.
    bool operator==(const Identity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

Identity identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// A file checked is read at once; the read that follows takes it from here, so
// that opening a file costs one run of mtools.
struct ReadAhead {
    // Guards the fields below, which drives on different threads may reach at once.
    std::mutex lock;
    Identity image;
    // Two volumes in one image share the same image identity, and the same path may exist on both;
    // the offset tells them apart.
    std::uint64_t offset = 0;
    std::string path;
    std::string bytes;
    std::chrono::steady_clock::time_point when;
    bool full = false;
};

// One slot serves the whole process, so a check on any image drive replaces what an earlier check
// left.
ReadAhead& readAhead() {
    static ReadAhead kept;
    return kept;
}

// The new contents of a file, in this process's own folder, for mcopy to take.
struct HostCopy {
    // Removes the copy on every way out of a save. remove() clears the path, so calling it earlier
    // makes this do nothing.
    ~HostCopy() { remove(); }
    void remove() {
        if (!path.empty()) {
            ::unlink(path.c_str());
            path.clear();
        }
    }
    Status write(std::span<const std::string_view> pieces) {
        const std::string folder = privateFolder();
        if (folder.empty()) {
            return Status::failure("no temporary folder can be made");
        }
        // mkostemp creates the file and overwrites the X's in place, so the string holds the real
        // name afterwards.
        std::string pattern = folder + "/contents-XXXXXX";
        FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
        if (file.get() < 0) {
            return Status::failure(std::strerror(errno));
        }
        // Set as soon as the file exists and before anything is written, so that a failed write
        // still leaves the destructor a name to remove.
        path = pattern;
        for (std::string_view piece : pieces) {
            while (!piece.empty()) {
                const ssize_t done = ::write(file.get(), piece.data(), piece.size());
                if (done < 0 && errno == EINTR) {
                    continue;
                }
                if (done < 0) {
                    return Status::failure(std::strerror(errno));
                }
                // write may take fewer bytes than it was given, so the loop goes on with the rest
                // of the piece.
                piece.remove_prefix(static_cast<std::size_t>(done));
            }
        }
        // The close result counts as part of the write: mcopy must not be given a copy whose last
        // bytes were lost.
        return file.close() ? Status::success() : Status::failure(std::strerror(errno));
    }
    std::string path;
};

class ImageDrive : public Drive {
public:
    ImageDrive(std::string image, std::string drivePath)
        : image_(std::move(image)), drivePath_(std::move(drivePath)) {}

    // Reads the layout; `trouble_` says why when the image cannot serve.
    void prepare(int index) {
        // Only the layout is read here, so a read-only image can still be prepared; write access
        // is asked for when a save needs it.
        FileDescriptor file(::open(image_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (file.get() < 0) {
            trouble_ =
                about("which cannot be opened: " + std::string(std::strerror(errno)) + ".", "");
            return;
        }
        // Seeking to the end also gives the size of a block device, for which stat reports zero.
        const off_t size = ::lseek(file.get(), 0, SEEK_END);
        const int fd = file.get();
        // The reader handed over fills the whole buffer or fails. pread may return less than
        // asked, so it repeats from where it stopped, and an end of file before `length` bytes
        // counts as failure.
        const ImageLayout layout = readImageLayout(
            [fd](std::uint64_t offset, void* into, std::size_t length) {
                std::size_t done = 0;
                while (done < length) {
                    const ssize_t got = ::pread(fd, static_cast<char*>(into) + done, length - done,
                                                static_cast<off_t>(offset + done));
                    if (got < 0 && errno == EINTR) {
                        continue;
                    }
                    if (got <= 0) {
                        return false;
                    }
                    done += static_cast<std::size_t>(got);
                }
                return true;
            },
            size < 0 ? 0 : static_cast<std::uint64_t>(size));
        if (!layout) {
            trouble_ = about("which " + layout.found + ".", layout.advice);
            return;
        }
        // `index` counts the image's FAT volumes from 0. With one volume, index 0 is served and
        // index 1 ends here with "holds 1 FAT partition, too few for drive" and the first two
        // characters of the drive path.
        if (index >= static_cast<int>(layout.volumes.size())) {
            const std::size_t count = layout.volumes.size();
            trouble_ = about("which holds " + std::to_string(count) + " FAT " +
                                 (count == 1 ? "partition" : "partitions") +
                                 ", too few for drive " + drivePath_.substr(0, 2) + ".",
                             "Drive letters linked to one image take its FAT partitions in turn; "
                             "link this letter to another image, or remove it.");
            return;
        }
        // This and `trouble_` are set only while the drive is prepared. The operations are const
        // and just read them, so they need no lock for them.
        offset_ = layout.volumes[static_cast<std::size_t>(index)].offset;
    }

    // The image is opened and its identity taken before the read-ahead is tried, because the kept
    // bytes count only for the image as it is now.
    TextFileRead read(const std::string& path) const override {
        TextFileRead result;
        FileDescriptor image;
        struct stat info;
        // `ready` is assigned again inside the condition, so whichever of the two steps failed,
        // its error and its aboutImage mark are what gets returned.
        if (Status ready = usable(path); !ready || !(ready = opened(O_RDONLY, image, &info))) {
            result.error = std::move(ready.error);
            result.aboutImage = ready.aboutImage;
            return result;
        }
        if (takeReadAhead(identityOf(info), path, result.text)) {
            result.opened = result.complete = true;
            return result;
        }
        Status fetched = fetch(image.get(), path, result.text);
        if (!fetched) {
            // fetch tells of an oversized file by this exact text. Such a file is reported as
            // opened but not complete, unlike one that could not be read at all, so the text must
            // stay the same in both places.
            result.opened = fetched.error == "is too large";
            result.error = std::move(fetched.error);
            result.aboutImage = fetched.aboutImage;
            result.text.clear();
            return result;
        }
        result.opened = result.complete = true;
        return result;
    }

    // Finds out by really copying the file out, then keeps the bytes for the read to come. The
    // identity comes from before the copy: if the image changes meanwhile, the later comparison
    // fails and the file is fetched again.
    Status checkReadable(const std::string& path) const override {
        FileDescriptor image;
        struct stat info;
        if (Status ready = usable(path); !ready || !(ready = opened(O_RDONLY, image, &info))) {
            return ready;
        }
        std::string bytes;
        Status fetched = fetch(image.get(), path, bytes);
        if (fetched) {
            keepReadAhead(identityOf(info), path, std::move(bytes));
        }
        return fetched;
    }

    Status checkFolder(const std::string& path) const override {
        if (Status ready = usable(path); !ready) {
            return ready;
        }
        // The folder asked about is the one that would hold `path`, not `path` itself. The root is
        // there on any volume, so it needs no run of mtools.
        const std::string folder = parentOf(path);
        if (folder == "/") {
            return Status::success();
        }
        FileDescriptor image;
        if (Status ready = opened(O_RDONLY, image); !ready) {
            return ready;
        }
        Entry entry;
        Status looked = lookUp(image.get(), folder, entry);
        if (!looked) {
            return looked;
        }
        // lookUp counts a missing name as a success, so absence has to be turned into an error
        // here.
        if (!entry.found) {
            return Status::failure(std::strerror(ENOENT));
        }
        return entry.folder ? Status::success() : Status::failure(std::strerror(ENOTDIR));
    }

    // Everything that can refuse the save is asked before the image is touched. After that, the
    // old file keeps its name and contents until the temporary one is complete.
    Status write(const std::string& path, std::span<const std::string_view> pieces) const override {
        if (Status ready = usable(path); !ready) {
            return ready;
        }
        if (path.size() <= 1) {
            return Status::failure("is a folder");
        }
        // Held open until the end: the mtools runs work on this descriptor, and the final sync
        // goes through it.
        FileDescriptor image;
        if (Status ready = opened(O_RDWR, image); !ready) {
            return ready;
        }
        // Two programs writing one FAT would overwrite each other's tables, so a save does not
        // start while another writer is found. The search leaves out this process, which has just
        // opened the image for writing itself.
        if (std::optional<ImageWriter> writer = findImageWriter(image.get())) {
            return Status::imageTrouble(drivePath_ + " is on the disk image " + image_ +
                                        ", which " + writer->program + " (process " +
                                        std::to_string(writer->pid) +
                                        ") has open. Close it there and save again.");
        }
        if (Status tools = needTools(); !tools) {
            return tools;
        }
        Entry entry;
        if (Status looked = lookUp(image.get(), path, entry); !looked) {
            return looked;
        }
        if (entry.folder) {
            return Status::failure("is a folder");
        }
        const std::string folder = parentOf(path);
        std::string attributes;
        // The attributes are read now because the move puts a new entry in place of the old one,
        // and its flags go with it.
        if (entry.found) {
            if (Status read = readAttributes(image.get(), path, attributes); !read) {
                return read;
            }
        } else if (folder != "/") {
            Entry parent;
            if (Status looked = lookUp(image.get(), folder, parent); !looked) {
                return looked;
            }
            if (!parent.found || !parent.folder) {
                return Status::failure(std::strerror(parent.found ? ENOTDIR : ENOENT));
            }
        }
        // An existing file keeps its stored spelling: saving to "/windows/win.ini" over an entry
        // "WIN.INI" leaves it "WIN.INI". A new file takes the spelling of the path.
        const std::string name = entry.found ? entry.name : path.substr(path.rfind('/') + 1);
        const std::string target = (folder == "/" ? std::string() : folder) + "/" + name;
        // In the target's own folder, so that the move changes directory entries and needs no
        // second copy of the data.
        const std::string temporary =
            (folder == "/" ? std::string() : folder) + "/" + temporaryName();

        // From a file, not a pipe: mcopy reads a pipe into a full disk without
        // a word and leaves a broken file behind.
        HostCopy contents;
        if (Status made = contents.write(pieces); !made) {
            return made;
        }
        // The option "-D o" answers a name clash by overwriting, where mcopy would otherwise stop
        // to ask.
        ToolRun copied = runMtool(
            "mcopy", {"-i", imageArgument(offset_), "-D", "o", contents.path, inImage(temporary)},
            image.get(), std::size_t{1} << 20, kToolSeconds);
        contents.remove();
        // The target has not been touched yet, so dropping the partial temporary file is all the
        // undoing there is.
        if (!copied.ok()) {
            removeQuietly(image.get(), temporary);
            return failureOf(copied);
        }
        saveStep(1);
        // The clash with the existing target is expected here, and overwriting it is what puts the
        // new contents in place.
        ToolRun moved = runMtool(
            "mmove", {"-i", imageArgument(offset_), "-D", "o", inImage(temporary), inImage(target)},
            image.get(), std::size_t{1} << 20, kToolSeconds);
        if (!moved.ok()) {
            removeQuietly(image.get(), temporary);
            return failureOf(moved);
        }
        saveStep(2);
        // A new file keeps the archive flag that DOS gives every new file.
        if (entry.found && attributes != "A") {
            std::vector<std::string> arguments{"-i", imageArgument(offset_)};
            // Each of the four flags is set or cleared outright, so the new entry's own flags do
            // not show through. For "AR" the arguments are +a, +r, -h and -s.
            for (char flag : std::string_view("ARHS")) {
                const bool set = attributes.find(flag) != std::string::npos;
                arguments.push_back(std::string(set ? "+" : "-") +
                                    static_cast<char>(std::tolower(flag)));
            }
            arguments.push_back(inImage(target));
            ToolRun kept =
                runMtool("mattrib", arguments, image.get(), std::size_t{1} << 20, kToolSeconds);
            // The new contents already stand under the target's name, so a failure from here on is
            // reported without taking them back.
            if (!kept.ok()) {
                return failureOf(kept);
            }
        }
        saveStep(3);
        // No other program had the image open for writing, and this save holds it so,
        // so a temporary name still there is what a save cut short left.
        removeQuietly(image.get(), (folder == "/" ? std::string() : folder) + "/" + kLeftovers);
        // The sync pushes what mtools wrote to the disk before success is reported. If it fails,
        // close is not called, so errno still holds the sync's reason; the destructor closes the
        // image afterwards.
        if (::fsync(image.get()) != 0 || !image.close()) {
            return Status::failure(std::strerror(errno));
        }
        return Status::success();
    }

private:
    // What every operation asks first: the image can serve as a drive and
    // `path` is a name FAT allows.
    Status usable(const std::string& path) const {
        // The image's trouble comes before the name's: while the image cannot serve, no other name
        // would help.
        if (!trouble_.empty()) {
            return Status::imageTrouble(trouble_);
        }
        if (std::optional<std::string> why = badName(path)) {
            return Status::failure(*why);
        }
        return Status::success();
    }

    // The image opened with `flags` (and, when asked, as it is now).
    Status opened(int flags, FileDescriptor& image, struct stat* info = nullptr) const {
        // The image path is opened afresh for each operation. fstat then looks at the descriptor,
        // not the path, so the identity belongs to the very file that is read.
        image.reset(::open(image_.c_str(), flags | O_CLOEXEC | O_NOCTTY));
        if (image.get() < 0 || (info && ::fstat(image.get(), info) != 0)) {
            return Status::failure(std::strerror(errno));
        }
        return Status::success();
    }
    std::string about(const std::string& which, const std::string& advice) const {
        std::string message = drivePath_ + " is on the disk image " + image_ + ", " + which;
        if (!advice.empty()) {
            message += " " + advice;
        }
        return message;
    }

    // mcopy stands for the whole package: when it is found, the other mtools programs are taken to
    // be there too.
    Status needTools() const {
        if (findMtool("mcopy").empty()) {
            return Status::imageTrouble(
                about("and drives on disk images need the package mtools, which is not installed.",
                      "Install it (sudo apt install mtools) and try again."));
        }
        return Status::success();
    }

    // The reason mtools gave, in the words a save to a folder would use.
    Status failureOf(const ToolRun& run) const {
        // A program that did not start gave no reason of its own, so a missing package is looked
        // for first.
        if (!run.started) {
            if (Status tools = needTools(); !tools) {
                return tools;
            }
        }
        // The reason is matched by fragments of mtools' messages; "ead-only" fits both "Read-only"
        // and "read-only". lookUp relies on the ENOENT text to recognise a missing name. Whatever
        // matches nothing is reported as trouble with the image.
        const std::string why = run.reason();
        if (why.find("not found") != std::string::npos ||
            why.find("no match") != std::string::npos) {
            return Status::failure(std::strerror(ENOENT));
        }
        if (why.find("Disk full") != std::string::npos ||
            why.find("No free") != std::string::npos) {
            return Status::failure("the disk image is full");
        }
        if (why.find("No directory slots") != std::string::npos) {
            return Status::failure("the folder is full: FAT allows it no more entries");
        }
        if (why.find("ead-only") != std::string::npos) {
            return Status::failure(std::strerror(EROFS));
        }
        return Status::imageTrouble(about("where mtools failed: " + why + ".",
                                          "The image may be damaged: check it with fsck.fat."));
    }

    // The lines of the file at `path`, copied out to a file of our own:
    // one run of mcopy, which leaves a folder there when `path` is one.
    Status fetch(int image, const std::string& path, std::string& bytes) const {
        if (Status tools = needTools(); !tools) {
            return tools;
        }
        const std::string folder = privateFolder();
        if (folder.empty()) {
            return Status::failure("no temporary folder can be made");
        }
        // Gives each fetch a name of its own, "read-1", "read-2" and so on, even when several
        // threads fetch at once.
        static std::atomic<unsigned> reads{0};
        const std::string copy = folder + "/read-" + std::to_string(++reads);
        ToolRun run = runMtool("mcopy", {"-i", imageArgument(offset_), inImage(path), copy}, image,
                               std::size_t{1} << 20, kToolSeconds);
        // Removes the copy on every return below. It uses remove_all because a folder may have
        // been copied out, and it holds a reference to `copy`, which is declared earlier and so
        // outlives it.
        struct CopyRemoved {
            ~CopyRemoved() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
            const std::string& path;
        } removed{copy};
        if (!run.ok()) {
            return failureOf(run);
        }
        struct stat info;
        if (::lstat(copy.c_str(), &info) != 0) {
            return Status::failure(std::strerror(ENOENT));
        }
        if (S_ISDIR(info.st_mode)) {
            return Status::failure("is a folder");
        }
        // Asked before loading, so that an oversized file is not brought into memory. read()
        // compares this text.
        if (static_cast<std::uintmax_t>(info.st_size) > kMaxTextFileSize) {
            return Status::failure("is too large");
        }
        TextFileRead read = folderDrive()->read(copy);
        if (!read.opened || !read.complete) {
            return Status::failure(read.error);
        }
        bytes = std::move(read.text);
        return Status::success();
    }

    // Fills `entry` from an mdir listing. A missing name is a success with `found` false, so
    // callers must look at both the Status and the entry.
    Status lookUp(int image, const std::string& path, Entry& entry) const {
        entry = Entry();
        // The root has no directory entry of its own to list.
        if (path.size() <= 1) {
            entry.found = entry.folder = true;
            return Status::success();
        }
        // With -a hidden files are listed too, and -f leaves out the count of free space, which
        // would mean going through the FAT.
        ToolRun run = runMtool("mdir", {"-i", imageArgument(offset_), "-a", "-f", inImage(path)},
                               image, std::size_t{16} << 20, kToolSeconds);
        if (!run.ok()) {
            // Only a plain "no such file" means absence. Trouble with the image must stay an
            // error, or a save would take the file for a new one.
            const Status failed = failureOf(run);
            if (!failed.aboutImage && failed.error == std::strerror(ENOENT)) {
                return Status::success();
            }
            return failed;
        }
        entry.found = true;
        std::size_t start = 0;
        bool inListing = false;
        while (start < run.output.size()) {
            std::size_t end = run.output.find('\n', start);
            if (end == std::string::npos) {
                end = run.output.size();
            }
            const std::string_view line = std::string_view(run.output).substr(start, end - start);
            start = end + 1;
            // For a folder mdir names the folder itself in this heading; for a file it names the
            // parent. Looking up "/WINDOWS" meets "::/WINDOWS" after the 14 characters of the
            // prefix and is a folder; looking up "/WINDOWS/WIN.INI" meets the same heading, does
            // not match, and goes on to the entry line.
            if (line.starts_with("Directory for ")) {
                if (sameIgnoringCase(line.substr(14), inImage(path))) {
                    entry.folder = true;
                    return Status::success();
                }
                inListing = true;
                continue;
            }
            // Passes over what precedes the heading, blank lines and the indented summary. The 22
            // characters are what the size column, 13 to 21, needs.
            if (!inListing || line.size() < 22 || line.starts_with(" ")) {
                continue;
            }
            // The search starts behind the date, so it finds the colon of the time. In "12:00
            // Win.ini" two digits and two blanks follow the colon, which puts the long name at
            // colon + 5. A line shorter than 33 just finds nothing.
            const std::size_t colon = line.find(':', 33);
            if (colon != std::string_view::npos && line.size() > colon + 5) {
                entry.name = std::string(line.substr(colon + 5));
            } else {
                // Without a long name the short one is put together from its columns: "WIN     "
                // and "INI" give "WIN.INI", and a blank extension gives the base alone, with no
                // dot.
                const std::string base = trimmed(line.substr(0, 8));
                const std::string extension = trimmed(line.substr(9, 3));
                entry.name = extension.empty() ? base : base + "." + extension;
            }
            entry.folder = line.substr(13, 9).find("<DIR>") != std::string_view::npos;
            return Status::success();
        }
        return Status::success();
    }

    // The letters of A, R, H and S that the file has.
    Status readAttributes(int image, const std::string& path, std::string& attributes) const {
        ToolRun run = runMtool("mattrib", {"-i", imageArgument(offset_), inImage(path)}, image,
                               std::size_t{1} << 20, kToolSeconds);
        if (!run.ok()) {
            return failureOf(run);
        }
        // Cut off before the path, whose own letters would otherwise be read as flags: "::/SHARE"
        // holds all four.
        const std::string_view flags =
            std::string_view(run.output).substr(0, run.output.find("::"));
        attributes.clear();
        for (char flag : std::string_view("ARHS")) {
            if (flags.find(flag) != std::string_view::npos) {
                attributes += flag;
            }
        }
        return Status::success();
    }

    // The result is dropped on purpose. After a failed step the caller reports that failure
    // instead, and when leftovers are cleared there may be nothing to match.
    void removeQuietly(int image, const std::string& path) const {
        (void)runMtool("mdel", {"-i", imageArgument(offset_), inImage(path)}, image,
                       std::size_t{1} << 20, kToolSeconds);
    }

    // An 8.3 name, so that the temporary needs no long-name entries; kLeftovers
    // matches every such name.
    static constexpr const char* kLeftovers = "~SV?????.TMP";
    // Twenty random bits print as exactly five hex digits: 0xABC gives "~SV00ABC.TMP", eight
    // characters and three. The five question marks of kLeftovers stand for those digits, so the
    // two must change together. The lock is there because all saves share the generator.
    static std::string temporaryName() {
        static std::mutex lock;
        static std::mt19937 random(std::random_device{}());
        std::lock_guard<std::mutex> held(lock);
        char name[16];
        std::snprintf(name, sizeof name, "~SV%05X.TMP", static_cast<unsigned>(random() & 0xFFFFF));
        return name;
    }

    // Gives the kept bytes out once. The slot is emptied whether or not it matched, so a second
    // read goes to the image again and a large text is not held on to. The steady clock keeps the
    // two-second limit independent of changes to the system time.
    bool takeReadAhead(const Identity& image, const std::string& path, std::string& bytes) const {
        ReadAhead& kept = readAhead();
        std::lock_guard<std::mutex> held(kept.lock);
        const bool fresh = kept.full && kept.image == image && kept.offset == offset_ &&
                           kept.path == path &&
                           std::chrono::steady_clock::now() - kept.when < std::chrono::seconds(2);
        if (fresh) {
            bytes = std::move(kept.bytes);
        }
        kept.full = false;
        kept.bytes = std::string();
        return fresh;
    }

    // Takes the bytes by value, so a caller that moves them in makes no copy of the text.
    void keepReadAhead(const Identity& image, const std::string& path, std::string bytes) const {
        ReadAhead& kept = readAhead();
        std::lock_guard<std::mutex> held(kept.lock);
        kept.image = image;
        kept.offset = offset_;
        kept.path = path;
        kept.bytes = std::move(bytes);
        kept.when = std::chrono::steady_clock::now();
        kept.full = true;
    }

    std::string image_;
    std::string drivePath_;
    // Where the volume starts in the image, in bytes; it goes into the -i argument of every mtools
    // run.
    std::uint64_t offset_ = 0;
    std::string trouble_;  // the message every operation gives when the image cannot serve
};

}  // namespace

// A drive comes back even when the image cannot be used; its operations then give the reason. It
// is handed out as const only after prepare has filled it in.
std::shared_ptr<const Drive> imageDrive(const std::string& image, int index,
                                        const std::string& drivePath) {
    auto drive = std::make_shared<ImageDrive>(image, drivePath);
    drive->prepare(index);
    return drive;
}

// Goes through the open descriptors of other processes under /proc and returns the first that has
// the image open for writing. When /proc cannot be read, the answer is the same as when no writer
// is found.
std::optional<ImageWriter> findImageWriter(int imageFd) {
    struct stat image;
    if (::fstat(imageFd, &image) != 0) {
        return std::nullopt;
    }
    // A block device can have several nodes, so it is compared by the device number it stands for;
    // a regular file is compared by file system and inode, which links to it share.
    const bool device = S_ISBLK(image.st_mode);
    const pid_t self = ::getpid();
    DIR* processes = ::opendir("/proc");
    if (!processes) {
        return std::nullopt;
    }
    std::optional<ImageWriter> found;
    while (!found) {
        const dirent* process = ::readdir(processes);
        if (!process) {
            break;
        }
        char* end = nullptr;
        // Only names that are a number to the last character are processes; "self" gives 0 and is
        // passed over.
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) {
            continue;
        }
        const std::string base = std::string("/proc/") + process->d_name;
        struct stat owner;
        // Only processes of the same user are looked into, since reading the descriptors of others
        // takes privileges. A process that ended in the meantime fails the stat and is passed over
        // too.
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) {
            continue;
        }
        DIR* descriptors = ::opendir((base + "/fd").c_str());
        if (!descriptors) {
            continue;
        }
        while (const dirent* descriptor = ::readdir(descriptors)) {
            if (descriptor->d_name[0] == '.') {
                continue;
            }
            struct stat info;
            const std::string link = base + "/fd/" + descriptor->d_name;
            // stat follows the link to the open file itself, so a descriptor is recognised even if
            // the image was opened under another name.
            if (::stat(link.c_str(), &info) != 0) {
                continue;
            }
            const bool same = device ? S_ISBLK(info.st_mode) && info.st_rdev == image.st_rdev
                                     : info.st_dev == image.st_dev && info.st_ino == image.st_ino;
            if (!same) {
                continue;
            }
            FileDescriptor fdinfo(
                ::open((base + "/fdinfo/" + descriptor->d_name).c_str(), O_RDONLY | O_CLOEXEC));
            char text[512];
            // One byte is held back for the terminator that strstr needs.
            const ssize_t got =
                fdinfo.get() >= 0 ? ::read(fdinfo.get(), text, sizeof text - 1) : -1;
            if (got <= 0) {
                continue;
            }
            text[got] = '\0';
            const char* flags = std::strstr(text, "flags:");
            if (!flags) {
                continue;
            }
            // The flags are in octal after the six characters of "flags:". A value of 0100002
            // masked with O_ACCMODE leaves 2, which is O_RDWR and counts as a writer; 0100000
            // leaves 0, read-only, and is passed over.
            const unsigned long mode = std::strtoul(flags + 6, nullptr, 8);
            if ((mode & O_ACCMODE) == O_RDONLY) {
                continue;
            }
            ImageWriter writer;
            writer.pid = static_cast<pid_t>(pid);
            FileDescriptor comm(::open((base + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
            char name[64];
            const ssize_t length = comm.get() >= 0 ? ::read(comm.get(), name, sizeof name) : -1;
            // read adds no terminator, so the length bounds the name. The kernel ends it with a
            // newline, which is taken off below.
            writer.program = length > 0 ? std::string(name, static_cast<std::size_t>(length)) : "";
            while (!writer.program.empty() && writer.program.back() == '\n') {
                writer.program.pop_back();
            }
            if (writer.program.empty()) {
                writer.program = "another program";
            }
            // Setting `found` also ends the outer loop, while the break still lets both
            // directories be closed.
            found = writer;
            break;
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return found;
}

// An empty function takes the hook away again, since saveStep tests it before calling.
void setImageSaveStepHook(std::function<void(int step)> hook) {
    saveStepHook() = std::move(hook);
}

}  // namespace files
