#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/document.h"

namespace text {

// The bytes from..to of a snapshot, left where they lie: a part of a document
// (a selection) that a copy can keep without copying it.
struct Stretch {
    Stretch() = default;
    // Bytes of one's own, all of them.
    explicit Stretch(std::string bytes);
    // Ends past the snapshot's end stand for the end.
    Stretch(Document::Snapshot snapshot, std::size_t from, std::size_t to);

    std::size_t size() const { return to - from; }
    bool empty() const { return to == from; }
    // Views of the bytes, in order, valid while the stretch lives.
    std::vector<std::string_view> pieces() const;
    // The bytes joined: linear in the size.
    std::string bytes() const;

    Document::Snapshot snapshot;
    std::size_t from = 0;
    std::size_t to = 0;
};

}  // namespace text
