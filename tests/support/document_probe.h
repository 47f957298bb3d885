#pragma once

#include <cstddef>
#include <string>

#include "text/document.h"

namespace text {

// What the tests check inside a document, which its users have no need of.
struct DocumentProbe {
    // What is wrong with the tree (its balance, its stored counts against the
    // bytes) and the undo steps, or "" when nothing; linear time.
    static std::string verify(const Document& document) { return document.verify(); }
    // Characters of the line, not counting its break.
    static std::size_t lineLength(const Document& document, std::size_t line) {
        return document.lineLength(line);
    }
};

}  // namespace text
