#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "files/safewrite.h"

namespace support {

// What another program may do to a document between its opening and its
// save, for the tests of both programs. Each acts on the host file at `path`.
struct OutsideChange {
    const char* name;
    void (*apply)(const std::string& path);
    bool asks;  // a save to the file should ask first
};

// A moment far from the clock, given to a document before it is opened, so
// that any write after the opening shows in its times whatever the clock's
// grain.
inline constexpr timespec kLongAgo = {1'000'000'000, 0};

inline void setModified(const std::string& path, timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline void overwrite(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Another program's text, of the same size as the "[windows]\r\n" that the
// tests open.
inline constexpr char kTheirs[] = "[WINDOWS]\r\n";

inline const std::vector<OutsideChange>& outsideChanges() {
    static const std::vector<OutsideChange> changes = {
        {"Nothing", [](const std::string&) {}, false},
        {"RewrittenAtTheSameSize", [](const std::string& p) { overwrite(p, kTheirs); }, true},
        {"RewrittenAtANewSize",
         [](const std::string& p) { overwrite(p, std::string(kTheirs) + "load=\r\n"); }, true},
        // Same size and times: only the inode tells.
        {"ReplacedByARename",
         [](const std::string& p) {
             overwrite(p + ".new", kTheirs);
             setModified(p + ".new", kLongAgo);
             ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
         },
         true},
        // Asked too: the modification time is all that can be seen of a write.
        {"TouchedOnly",
         [](const std::string& p) {
             setModified(p, {kLongAgo.tv_sec, kLongAgo.tv_nsec + 1});
         },
         true},
        {"Removed", [](const std::string& p) { std::remove(p.c_str()); }, false},
    };
    return changes;
}

// Cuts every rewrite in place short once its new contents are written, as a
// crash would, while it lives.
class RewriteCutShort {
public:
    RewriteCutShort() { files::setRewriteHook(stop); }
    RewriteCutShort(const RewriteCutShort&) = delete;
    RewriteCutShort& operator=(const RewriteCutShort&) = delete;
    ~RewriteCutShort() { files::setRewriteHook(nullptr); }

private:
    static bool stop(files::RewriteStep step) {
        return step != files::RewriteStep::NewContentsWritten;
    }
};

}  // namespace support
