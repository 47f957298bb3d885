/*
 * Runs one external command per call and collects what it prints. runMtool finds the program on
 * PATH, asks privateFolder for the configuration folder, and spawns the child with the image on a
 * fixed descriptor number. It then polls both output pipes until they close, a limit is passed or
 * time runs out, and reaps the child before returning. The folders are shared state: one per
 * effective user, guarded by a mutex and removed at exit by the process that made them.
 */
#include "files/mtools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "files/fd.h"

namespace files {

namespace {

// The descriptor number the image has in the child.
constexpr int kImageFd = 3;

// A folder of our own holding the configuration every run uses: the geometry
// check is off because emulators' partition tables often disagree with the
// FAT's own idea of the disk.
// One per user, since a process that changes its user can no longer read the
// folder made before.
std::mutex& foldersLock() {
    static std::mutex lock;
    return lock;
}
std::map<uid_t, std::string>& folders() {
    static std::map<uid_t, std::string> made;
    return made;
}

// Removes what this process made, so that no folder is left behind per run.
void removeFolders() {
    // A forked child inherits both the map and the exit handler. The pid remembered on the first
    // call keeps such a child from deleting folders its parent still uses.
    std::lock_guard<std::mutex> held(foldersLock());
    static const pid_t maker = ::getpid();
    if (maker != ::getpid()) {
        return;
    }
    for (const auto& [user, folder] : folders()) {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
}

}  // namespace

std::string privateFolder() {
    // The early call also constructs the lock and the map before atexit registers the handler.
    // Exit work runs in reverse order, so the handler still finds the map alive.
    static const bool registered = [] {
        removeFolders();  // fixes the pid of the maker
        return std::atexit(removeFolders) == 0;
    }();
    (void)registered;
    std::lock_guard<std::mutex> held(foldersLock());
    // This refers to the map's own entry, created empty on first use. A failure below leaves it
    // empty, so the next call tries again.
    std::string& folder = folders()[::geteuid()];
    if (!folder.empty()) {
        return folder;
    }
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/fat-XXXXXX";
    // mkdtemp replaces the X's in `pattern` itself and creates the folder with access for its
    // owner only.
    if (!::mkdtemp(pattern.data())) {
        return folder;
    }
    const std::string config = pattern + "/mtoolsrc";
    FileDescriptor file(
        ::open(config.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    constexpr std::string_view kConfig = "mtools_skip_check=1\n";
    // The entry is set only once the whole configuration is written, so a non-empty result means
    // that mtoolsrc is in place.
    if (file.get() >= 0 && ::write(file.get(), kConfig.data(), kConfig.size()) ==
                               static_cast<ssize_t>(kConfig.size())) {
        folder = pattern;
    }
    return folder;
}

namespace {

// Moves a descriptor above the ones the child gets by number.
int highDescriptor(int fd) {
    // With sources at 10 or above, the dup2 steps onto 0 to 3 in the child cannot overwrite a
    // descriptor that a later step still has to copy. The original is closed either way; on
    // failure the result is -1.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

bool makePipe(FileDescriptor& read, FileDescriptor& write) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    read.reset(highDescriptor(ends[0]));
    write.reset(highDescriptor(ends[1]));
    return read.get() >= 0 && write.get() >= 0;
}

}  // namespace

// Takes the first non-empty line of the error stream, and falls back to the state flags only when
// there is none.
std::string ToolRun::reason() const {
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) {
            end = errors.size();
        }
        std::string line = errors.substr(start, end - start);
        if (!line.empty()) {
            // The prefix goes only if it is a single word starting with "m": "mcopy: No space"
            // becomes "No space", while a line with a space before its first ": " stays whole.
            const std::size_t colon = line.find(": ");
            if (colon != std::string::npos && line.compare(0, 1, "m") == 0 &&
                line.find(' ') > colon) {
                line.erase(0, colon + 2);
            }
            return line;
        }
        start = end + 1;
    }
    if (!started) {
        return "the mtools program could not be run";
    }
    if (!finished) {
        return "mtools did not finish in time";
    }
    return "mtools failed";
}

std::string findMtool(const std::string& tool) {
    const char* path = std::getenv("PATH");
    const std::string_view folders = path ? path : "";
    std::size_t start = 0;
    // `<=` lets the loop look at the entry after a last colon too; an unset PATH gives one empty
    // entry, which is skipped.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string_view::npos) {
            end = folders.size();
        }
        const std::string_view folder = folders.substr(start, end - start);
        // An empty entry would mean the working folder, which is no place to
        // take a program from.
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = std::string(folder) + "/" + tool;
            struct stat info;
            // Folders usually pass an X_OK test as well, hence the check for a regular file.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::string();
}

// For a volume at byte 32256 this gives "/dev/fd/3@@32256". The path means something only inside
// the child, where that descriptor is the image.
std::string imageArgument(unsigned long long offset) {
    return "/dev/fd/" + std::to_string(kImageFd) + "@@" + std::to_string(offset);
}

ToolRun runMtool(const std::string& tool, const std::vector<std::string>& arguments, int imageFd,
                 std::size_t outputLimit, int seconds) {
    // Early returns hand back this untouched value, whose `started` is still false.
    ToolRun run;
    const std::string program = findMtool(tool);
    const std::string folder = privateFolder();
    if (program.empty() || folder.empty()) {
        return run;
    }
    FileDescriptor image(::fcntl(imageFd, F_DUPFD_CLOEXEC, 10));
    FileDescriptor outRead, outWrite, errRead, errWrite;
    if (image.get() < 0 || !makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
        return run;
    }

    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of `argv`, so that vector must not change before the
    // spawn. The same holds for `environment` below.
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) {
        argvPointers.push_back(argument.data());
    }
    argvPointers.push_back(nullptr);
    std::vector<std::string> environment{"MTOOLSRC=" + folder + "/mtoolsrc", "HOME=" + folder,
                                         "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
    std::vector<char*> envPointers;
    for (std::string& entry : environment) {
        envPointers.push_back(entry.data());
    }
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing to answer: a question mtools would ask reads the end of its input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 gives copies without the close-on-exec flag, so 1, 2 and the image number survive into
    // the program although their sources do not.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    posix_spawn_file_actions_adddup2(&actions, image.get(), kImageFd);
    // This has to follow the dup2 steps, since it closes their high-numbered sources along with
    // whatever else the child inherited.
    posix_spawn_file_actions_addclosefrom_np(&actions, kImageFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals would pass through exec. The child starts with nothing blocked
    // and default handling, whatever this process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes,
                                      argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return run;
    }
    run.started = true;
    // The parent must drop its write ends: while one is open, the reads below never see the end of
    // the stream and the loop would last until the deadline.
    outWrite.reset();
    errWrite.reset();
    image.reset();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool stopped = false;
    char buffer[65536];
    while (!stopped && (outRead.get() >= 0 || errRead.get() >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // poll takes a negative timeout as "wait forever", so expired time has to be caught before
        // the call.
        if (left <= 0) {
            stopped = true;
            break;
        }
        // poll skips negative descriptors, so a stream that was already closed drops out while the
        // other is still read.
        pollfd watched[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
        const int ready = ::poll(watched, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            stopped = true;
            break;
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            FileDescriptor& source = i == 0 ? outRead : errRead;
            const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the child closed its end; a read error is treated the same way and ends
            // this stream only.
            if (got <= 0) {
                source.reset();
                continue;
            }
            std::string& into = i == 0 ? run.output : run.errors;
            // The limit holds for each stream separately. The piece that would pass it is dropped
            // whole, so the kept text never exceeds `outputLimit`.
            if (into.size() + static_cast<std::size_t>(got) > outputLimit) {
                run.outputTooLarge = true;
                stopped = true;
                break;
            }
            into.append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (stopped) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    // The child is reaped after a kill too, so no zombie stays behind. A signal to this process
    // merely restarts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal counts as unfinished and keeps exit code -1.
    run.finished = !stopped && WIFEXITED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace files
