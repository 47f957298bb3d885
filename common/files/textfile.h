#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/drive.h"
#include "files/identity.h"
#include "files/status.h"

namespace files {

// Documents are byte strings: lines end at CR LF, at a lone CR or at the end of
// the file, and every line comes back followed by CR LF. Every other byte,
// NUL and lone LF included, is kept as it is.

// Files larger than this are refused, so that callers can say "too large".
inline constexpr std::size_t kMaxTextFileSize = std::size_t{2} * 1024 * 1024 * 1024;

struct [[nodiscard]] TextFileRead {
    std::string text;         // the lines read, each followed by CR LF
    bool opened = false;      // false: the file could not be opened; `text` is empty
    bool complete = false;    // the whole file was read
    std::string error;        // the reason when not complete
    bool aboutImage = false;  // as in Status: `error` is a whole message about a disk image
    FileIdentity identity;    // the file as it was opened, when it opened

    explicit operator bool() const { return complete; }
};

// Reads a whole document. Refuses folders, FIFOs, devices and files over
// kMaxTextFileSize without blocking. No file stays open afterwards.
TextFileRead readTextFile(const Location& file);

// Whether `path` is a regular file whose first byte can be read. The file is
// opened without blocking and judged by the open file itself, so a FIFO or a
// device put in its place is refused at once. Nothing stays open afterwards.
Status checkReadable(const Location& file);

// Writes `text` and then one CR LF. The old file is replaced whole or left as
// it was: never half-written, never emptied.
Status writeTextFile(const Location& file, const std::string& text);
// The same for a text given in pieces, written one after another, so that a
// large document is written from where it lies instead of from a copy.
Status writeTextFile(const Location& file, std::vector<std::string_view> pieces);

// Applies the line rules above to raw bytes, in place.
void normalizeLineEnds(std::string& text);

}  // namespace files
