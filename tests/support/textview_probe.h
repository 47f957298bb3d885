#pragma once

#include <QString>
#include <cstddef>

#include "toolkit/controls.h"
#include "toolkit/rowcounts.h"
#include "toolkit/textlayout.h"
#include "toolkit/textview.h"

namespace toolkit {

// What the tests and benchmarks look at inside the text view and its parts,
// which the programs have no need of.
struct TextViewProbe {
    // The view's layout, the cache of what it shows.
    static TextLayout& layout(const TextView& view) { return view.layout_; }
    static std::size_t anchor(const TextView& view) { return view.anchorPosition(); }
    static int firstVisibleLine(const TextView& view) { return view.firstVisibleLine(); }
    static QString selectedText(const TextView& view) { return view.selectedText(); }

    // Segments laid out since the last clear(), and the characters of the
    // segments held now.
    static std::size_t layoutsMade(const TextLayout& layout) { return layout.layoutsMade_; }
    static std::size_t charsHeld(const TextLayout& layout) { return layout.charsHeld(); }

    static std::size_t runs(const RowCounts& counts) { return counts.runs(); }
    static const char* verify(const RowCounts& counts) { return counts.verify(); }

    // The text as shown, every line end a "\n"; and whether lines wrap.
    static QString shownText(const TextBox& box) { return box.ShownText(); }
    static bool wrapsLines(const TextBox& box) { return box.WrapsLines(); }
};

}  // namespace toolkit
