/*
 * Clamps a range to its snapshot once, at construction, and reads the bytes through the snapshot's
 * pieces.
 */
#include "text/stretch.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace text {

Stretch::Stretch(std::string bytes)
    : Stretch(Document::Snapshot(std::make_shared<const std::string>(std::move(bytes))), 0,
              std::string::npos) {}

// Both ends are clamped to the snapshot's size, so it is initialised first; an end before the
// start gives an empty stretch at from.
Stretch::Stretch(Document::Snapshot whole, std::size_t start, std::size_t end)
    : snapshot(std::move(whole)),
      from(std::min(start, snapshot.size())),
      to(std::clamp(end, from, snapshot.size())) {}

std::vector<std::string_view> Stretch::pieces() const {
    return snapshot.pieces(from, to);
}

std::string Stretch::bytes() const {
    std::string out;
    out.reserve(size());
    for (std::string_view piece : pieces()) {
        out.append(piece);
    }
    return out;
}

}  // namespace text
