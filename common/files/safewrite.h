#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "files/status.h"

namespace files {

// Names this program in the temporary files of its saves,
// ".doc.txt.<name>-save-Ab12Cd", so that what an interrupted save leaves is
// known as ours and as that file's. Set once at start-up; "editor" until then.
// Letters, digits, '-' and '_' are kept, anything else becomes '_'.
void setProgramName(std::string_view name);

// Replaces the contents of `path` with `bytes` so that a failure at any point
// leaves the old file intact. Writes a temporary file beside the target and
// renames it over the target (keeping its permissions; a symbolic link stays a
// link and its target is replaced). Where a rename cannot serve (no new file
// allowed in the folder, several hard links, a file system that refuses) the
// old contents are copied aside first and the file is rewritten in place.
// The copy of the old contents lies beside the file where the folder takes a
// new file (else in TMPDIR) and goes once the new contents are on disk.
// A successful save also removes the temporary files that this program's saves
// of the same file left when cut short (by a crash, say) more than a minute
// ago; a copy of old contents left behind is kept.
Status replaceFileContents(const std::string& path, const std::string& bytes);

// The same, for contents given in pieces (written one after another), so that
// a caller need not join a large text with its line end first.
Status replaceFileContents(const std::string& path, std::initializer_list<std::string_view> pieces);
Status replaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces);

// The copies of old contents that rewrites in place of `path` cut short left
// beside it (".doc.txt.<program>-old-Ab12Cd", whichever program made them),
// by name, sorted; links are followed to the file they end at.
std::vector<std::string> interruptedRewrites(const std::string& path);
// Those copies said in a sentence for the person who opens `path` ("An earlier
// save of win.ini was interrupted; its previous contents are in ..."), or ""
// when there are none.
std::string interruptedSaveNotice(const std::string& path);

// The steps a rewrite in place passes, in order.
enum class RewriteStep {
    OldContentsCopied,   // the copy is on disk, the file not yet touched
    NewContentsWritten,  // the new contents are at its start, the old end still after them
};
// Called at each step of a rewrite in place; when it returns false the rewrite
// stops there as if the program had died, leaving the file and the copy as
// they are. For tests that cut a rewrite short; null otherwise.
using RewriteHook = bool (*)(RewriteStep);
void setRewriteHook(RewriteHook hook);

}  // namespace files
