#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "desktop/desktop.h"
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

// What the tests open, and what they type over it before they save.
inline constexpr char kOpened[] = "[windows]\r\n";
inline constexpr char kEdited[] = "[windows]\r\nload=notepad";

// Another program's text, of the same size as kOpened.
inline constexpr char kTheirs[] = "[WINDOWS]\r\n";
static_assert(sizeof kTheirs == sizeof kOpened);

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

// The question a save asks before it replaces another program's changes to
// the file shown as `shownPath`.
inline std::string changedQuestion(const std::string& shownPath) {
    return "\u201c" + shownPath +
           "\u201d has been changed by another program since it was opened. "
           "Save anyway and replace those changes?";
}

// How the document's changes are taken to its file: by Save, or by the
// save offered on the way out.
enum class Way { Save, Exit };

struct ChangeCase {
    OutsideChange change;
    int answer;  // to the question, when one is asked
    Way way;
};

// Every outside change, both ways, and both answers where a question comes.
inline std::vector<ChangeCase> changeCases() {
    std::vector<ChangeCase> cases;
    for (Way way : {Way::Save, Way::Exit}) {
        for (const OutsideChange& change : outsideChanges()) {
            if (change.asks) {
                cases.push_back({change, desktop::msgbox::Yes, way});
                cases.push_back({change, desktop::msgbox::No, way});
            } else {
                cases.push_back({change, 0, way});
            }
        }
    }
    return cases;
}

inline std::string caseName(const ChangeCase& c) {
    return std::string(c.change.name) +
           (c.answer == desktop::msgbox::Yes  ? "_Yes"
            : c.answer == desktop::msgbox::No ? "_No"
                                              : "") +
           (c.way == Way::Save ? "_Save" : "_Exit");
}

// gtest names a failing case by this rather than by its bytes.
inline void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << caseName(c);
}

// What opening `fileName` says when an earlier save of it was cut short and
// left its previous contents in `copy`.
inline std::string interruptedSaveNotice(const std::string& fileName, const std::string& copy) {
    return "An earlier save of " + fileName + " was interrupted; its previous contents are in " +
           copy + ".";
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
