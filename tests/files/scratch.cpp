/*
 * Provides the tests with a temporary folder, whole-file reading and writing, sorted listings, a
 * descriptor count and a way to run code without root's rights. ScratchFolder owns its tree from
 * construction to destruction and makes it removable again first. runUnprivileged forks, drops
 * root in the child and brings the answer back through a pipe, so whatever else the body changes
 * in memory is lost to the caller.
 */
#include "scratch.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace files {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    // mkdtemp writes the chosen name over the X's, so it needs a string of its own that can be
    // changed.
    std::string pattern = (fs::temp_directory_path() / "files-test.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
}

ScratchFolder::~ScratchFolder() {
    // A folder a test left without write permission keeps its entries from an
    // ordinary user (root is never refused), and so keeps the whole tree.
    std::error_code ignored;
    ::chmod(path_.c_str(), 0700);
    // The walk reaches a folder before it enters it, so the mode set in the loop body is in force
    // when the iterator goes down. Errors are dropped because a destructor must not throw.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory and chmod both follow links, so without the second test a link could change
        // the mode of a folder outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    fs::remove_all(path_, ignored);
}

// A file that cannot be opened reads the same as one with no bytes.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string folderListing(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) {
        // Names are joined by one space, so a name that holds a space cannot be told from two
        // names.
        listing += (listing.empty() ? "" : " ") + name;
    }
    return listing;
}

int openDescriptorCount() {
    int count = 0;
    // The iterator's own descriptor is counted too, so only the difference between two counts
    // means anything.
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

std::string runUnprivileged(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return "child failed: no pipe";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return "child failed: no fork";
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string answer;
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            answer = "child failed: cannot drop privileges";
        } else {
            answer = body();
        }
        const char* data = answer.data();
        std::size_t left = answer.size();
        // A pipe may take only part of a long answer at once, so the rest is offered again.
        while (left > 0) {
            const ssize_t done = ::write(channel[1], data, left);
            if (done <= 0) {
                break;
            }
            data += done;
            left -= static_cast<std::size_t>(done);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[512];
    // Reads to the end before waiting, because a child with more to say than the pipe holds would
    // block and never exit. The end is seen only because the parent has closed its own writing
    // end.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that was killed may have sent part of an answer, so that part is thrown away.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed: it did not finish";
    }
    return answer;
}

}  // namespace files
