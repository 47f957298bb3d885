#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "text/document.h"

namespace toolkit {

// One stretch of a line, decoded and laid out: a few thousand characters at
// most, so that nothing ever shapes a whole long line. When the text wraps, a
// line is one segment of as many rows as it needs.
struct TextSegment {
    std::size_t start = 0;  // columns within the line
    std::size_t end = 0;
    QString text;  // as shown, one unit for each column
    QTextLayout layout;
    double phase = 0;         // where it starts, modulo the tab distance
    bool plain = true;        // Latin only, laid out unshaped
    bool leftToRight = true;  // nothing in it runs right to left
    std::uint64_t used = 0;
};

// What the view knows of the document's lines: their segments laid out on
// demand, each segment's width measured once laid out and estimated from the
// font until then. Held for a bounded number of lines and segments; a change
// of the document drops only what it touched.
class TextLayout {
public:
    // Columns a segment holds, but for the last one of a line.
    static constexpr std::size_t kSegment = 2048;
    // The most characters of one line that a paint of a row, a hit test or
    // a caret's scroll lays out: characters that measure nothing could
    // otherwise pull in the whole line.
    static constexpr std::size_t kRowReach = 4 * kSegment;

    explicit TextLayout(const text::Document& document);

    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    void setTabDistance(double pixels);
    double tabDistance() const { return tabDistance_; }
    // 0 keeps lines whole; otherwise lines wrap at this width.
    void setWrapWidth(double width);
    bool wrapping() const { return wrapWidth_ > 0; }

    int lineHeight() const { return lineHeight_; }
    double ascent() const { return ascent_; }
    double averageCharWidth() const { return averageWidth_; }

    // Forgets everything laid out.
    void clear();
    // What a caller already knows of a change, which spares looking it up:
    // the lines (as numbered now) where it starts and ends, the column it
    // starts at, and the characters the document gained (negative: lost).
    struct Edited {
        std::size_t first = 0;
        std::size_t last = 0;
        std::size_t column = 0;
        std::ptrdiff_t grown = 0;
    };
    // After a change of the document's bytes; `oldLineCount` is the line
    // count before it.
    void changed(const text::Change& change, std::size_t oldLineCount);
    void changed(const text::Change& change, std::size_t oldLineCount, const Edited& edited);

    // Characters of the line, not counting its break (held once seen).
    std::size_t lineLength(std::size_t line);
    std::size_t segmentCount(std::size_t line);
    // Where segment `index` starts in the line (a character boundary).
    std::size_t segmentStart(std::size_t line, std::size_t index) const;
    // The segment holding the column; the line's end is in the last one.
    std::size_t segmentOf(std::size_t line, std::size_t column);
    TextSegment& segment(std::size_t line, std::size_t index);

    // Without wrapping: where the segment starts, and the width of the line,
    // each estimated where not yet measured.
    double segmentX(std::size_t line, std::size_t index);
    double segmentWidth(std::size_t line, std::size_t index);
    double lineWidth(std::size_t line);
    // The segment that x falls in, the last one beyond the line's end.
    std::size_t segmentAtX(std::size_t line, double x);
    // The widest any line may be, from the widths known and the longest line.
    double widestLine();

    // Rows a line takes on screen: 1 without wrapping.
    int rowCount(std::size_t line);
    // The row of a column and its x within the row.
    int rowOf(std::size_t line, std::size_t column);
    double xOf(std::size_t line, std::size_t column);
    // The column nearest to x in the row.
    std::size_t columnAt(std::size_t line, int row, double x);
    // The row's first column and the column at its end.
    std::size_t rowStart(std::size_t line, int row);
    std::size_t rowEnd(std::size_t line, int row);
    // Grapheme steps within the line; at either end, the same column.
    std::size_t nextColumn(std::size_t line, std::size_t column);
    std::size_t previousColumn(std::size_t line, std::size_t column);
    // The unit at a column (0 at the line's end).
    QChar charAt(std::size_t line, std::size_t column);

    // Drops what was used least recently beyond the bounds. The bounds hold
    // at every step, a paint's too: a segment laid out pushes out the ones
    // used longest ago, never the one just asked for.
    void trim();
    // Rows on screen: the bound grows to hold a screenful of long lines.
    void setRowsShown(int rows);
    // The width rows are shown in. Without wrapping, a short line that
    // starts right to left is aligned to its right edge, as in a text box
    // of that width; segmentX and everything that places text include it.
    void setBoxWidth(double width);
    std::size_t charsBound() const;

    // For tests and benchmarks: segments laid out since the last clear(),
    // and the characters of the segments held now.
    std::size_t layoutsMade() const { return layoutsMade_; }
    std::size_t charsHeld() const;

private:
    struct LineInfo {
        std::size_t chars = 0;
        std::size_t start = 0;  // bytes: the first, and the break (or the end)
        std::size_t end = 0;
        std::vector<float> widths;
        std::vector<bool> measured;
        // Sums of widths over ranges of segments (a Fenwick tree), so that
        // a segment's x costs O(log n) in a line of many segments.
        std::vector<double> sums;
        // Unmeasured segments are estimated at this width a character,
        // corrected by what is measured of the line.
        double estimate = 0;
        std::size_t measuredChars = 0;
        double measuredWidth = 0;
        bool rightToLeft = false;  // a short line that starts right to left
        std::uint64_t used = 0;
    };
    using Key = std::pair<std::size_t, std::size_t>;

    LineInfo& info(std::size_t line);
    LineInfo& add(std::size_t line, std::size_t start, std::size_t end, std::size_t chars);
    void changedLines(const text::Change& change, std::size_t oldLineCount, const Edited& edited,
                      bool grownKnown);
    void layOut(TextSegment& segment, std::size_t line, std::size_t index, double phase);
    void measure(const TextSegment& segment, std::size_t line, std::size_t index);
    double phaseOf(std::size_t line, std::size_t index);
    double indent(const LineInfo& line) const;
    std::size_t segmentChars(const LineInfo& line, std::size_t index) const;
    void estimateWidths(LineInfo& line);
    static void setWidth(LineInfo& line, std::size_t index, double width);
    static double prefix(const LineInfo& line, std::size_t count);
    void keepBound(const TextSegment* keep);
    void noteWidth(const LineInfo& line);
    void recount();

    const text::Document& document_;
    QFont font_;
    QFont shapedFont_;
    double tabDistance_ = 80;
    double wrapWidth_ = 0;
    int lineHeight_ = 1;
    double ascent_ = 0;
    double averageWidth_ = 1;
    std::uint64_t clock_ = 0;
    std::size_t layoutsMade_ = 0;
    std::size_t held_ = 0;
    std::size_t rowsShown_ = 0;
    double boxWidth_ = 0;
    // The widest of the lines held and the most characters one holds, kept
    // as widths change, so that a paint need not visit every line held.
    double heldWidest_ = 0;
    std::size_t heldLongest_ = 0;
    bool heldKnown_ = false;
    std::map<std::size_t, LineInfo> lines_;
    // The line last looked up: a caret key asks for one line a dozen times,
    // and in a map of thousands each look-up misses the cache. Forgotten
    // wherever lines_ loses or renumbers an entry.
    std::size_t lastLine_ = 0;
    LineInfo* last_ = nullptr;
    std::map<Key, std::unique_ptr<TextSegment>> segments_;
};

}  // namespace toolkit
