#pragma once

#include <QKeySequence>
#include <QString>
#include <cstddef>
#include <optional>
#include <utility>

#include "text/document.h"

class QKeyEvent;

namespace toolkit {

class TextLayout;

// Where the caret goes, apart from any widget: a character, a word, Home and
// End, a line or a page up and down, in a document as a TextLayout lays it
// out, and which keys ask for which. The view scrolls, paints and edits; this
// only works out positions, so that it can be tested on a bare document.
//
// Positions are characters as the document counts them (see TextView).
class TextEditing {
public:
    // How far word moves and double-clicks look along a line: a "word" of a
    // minified file may be megabytes long, and no step may cost that much.
    static constexpr std::size_t kWordReach = 65536;

    // Where positions are and the rows a line takes. The view answers from
    // what it keeps at hand (and learns a line's rows as they are laid out);
    // without one, the document and the layout are asked every time.
    class Places {
    public:
        virtual std::size_t lineOf(std::size_t position) const = 0;
        virtual std::size_t columnOf(std::size_t position) const = 0;
        virtual std::size_t positionOf(std::size_t line, std::size_t column) const = 0;
        virtual int rowsOf(std::size_t line) = 0;
        // The line's first byte.
        virtual std::size_t lineOffset(std::size_t line) const = 0;

    protected:
        ~Places() = default;
    };

    // A row on screen: a line, and the row of it when the text wraps.
    struct Row {
        std::size_t line = 0;
        int row = 0;
    };

    TextEditing(const text::Document& document, TextLayout& layout, Places* places = nullptr);

    std::size_t lineOf(std::size_t position) const;
    std::size_t columnOf(std::size_t position) const;
    std::size_t positionOf(std::size_t line, std::size_t column) const;
    // As shown, each line break a "\n".
    QString textBetween(std::size_t from, std::size_t to) const;
    std::size_t lineOffset(std::size_t line) const;
    // Columns from..to of one line.
    QString lineText(std::size_t line, std::size_t from, std::size_t to) const;

    // One grapheme on in memory order; a line break is one step.
    std::size_t nextPosition(std::size_t position);
    std::size_t previousPosition(std::size_t position);
    // Left and Right on screen, which in right-to-left text is not memory order.
    std::size_t rightPosition(std::size_t position) { return visualPosition(position, true); }
    std::size_t leftPosition(std::size_t position) { return visualPosition(position, false); }
    bool rightToLeftAt(std::size_t position);
    std::size_t nextWordPosition(std::size_t position);
    std::size_t previousWordPosition(std::size_t position);
    // The start and end of the word a double-click at position selects.
    std::pair<std::size_t, std::size_t> wordAt(std::size_t position);
    std::size_t homePosition(std::size_t position);
    std::size_t endPosition(std::size_t position);
    // Where the line ends, taking its break if it has one.
    std::size_t lineEndWithBreak(std::size_t line, std::size_t lineStart);
    // Where the caret before a Backspace at position starts: one code point
    // back, so that a mistyped accent can be taken back alone.
    std::size_t backspacePosition(std::size_t position);

    // Rows a line takes on screen: 1 without wrapping.
    int rowsOf(std::size_t line);
    bool nextRow(Row& row);
    bool previousRow(Row& row);
    // Rows up (negative) or down, keeping to the goal x, which the first
    // vertical move takes from the position and a forgetGoal() drops.
    std::size_t verticalPosition(std::size_t position, long rows);
    void forgetGoal() { goalX_ = -1; }
    double goalX() const { return goalX_; }
    void setGoalX(double x) { goalX_ = x; }

    // What a key does to the caret and the anchor: where they end up, and
    // whether the goal x is kept.
    struct Move {
        std::size_t caret = 0;
        bool select = false;
        bool keepGoal = false;
    };
    // The rows a page key scrolls the view by (negative: up), 0 for any
    // other key: the view scrolls before it moves the caret, which then
    // stays on screen without a scroll of its own.
    long pageScroll(const QKeyEvent& key, long page) const;
    // Null when the key moves nothing. `page` is the rows of a page.
    std::optional<Move> moveFor(const QKeyEvent& key, std::size_t caret, std::size_t anchor,
                                long page);
    // What a deleting key takes out (from, to); null for any other key.
    struct Deletion {
        std::size_t from = 0;
        std::size_t to = 0;
        text::EditKind kind = text::EditKind::Single;
    };
    std::optional<Deletion> deletionFor(const QKeyEvent& key, std::size_t caret,
                                        std::size_t anchor);

private:
    std::size_t visualPosition(std::size_t position, bool right);
    std::size_t chars() const { return document_.charCount(); }
    std::size_t lineCount() const { return document_.lineCount(); }

    const text::Document& document_;
    TextLayout& layout_;
    Places* places_;
    double goalX_ = -1;
};

// Shown text with each line end as "\n".
QString shownFrom(std::u16string_view units);

// What QKeyEvent::matches tells, without the list of bindings it makes on
// every call: a key is matched against dozens of them, and in the heap of a
// long session those allocations were a good part of a caret key.
bool keyMatches(const QKeyEvent& key, QKeySequence::StandardKey standard);

}  // namespace toolkit
