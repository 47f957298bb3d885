/*
 * Gives the expected answers that a document is tested against. Lookups builds its tables once
 * from a string and an encoding, and answers questions on lines, characters and columns from them.
 * Model holds the current text and encoding and applies edits, undo and redo to them, deciding
 * which edits share a step. firstDifference takes a model's bytes and encoding, builds a Lookups
 * and compares its answers with the document's, also just past the ends. Model and Lookups don't
 * know each other, so the caller passes the state from one to the other.
 */
#pragma once

// A plain model of the document: the bytes in one string, every lookup
// recomputed from them the slow and obvious way, and undo as a stack of whole
// texts. The property test and the fuzzer hold the document to it.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document_probe.h"
#include "text/document.h"

namespace text::reference {

// Everything the document answers, worked out from the bytes.
class Lookups {
public:
    // Gives each byte a weight, the number of characters it adds, and sums the weights in before_.
    // In UTF-8 the lead of a four-byte sequence weighs 2, as in UTF-16, and a continuation byte 0,
    // even a stray one. For "a\r\n\xC3\xA9" the weights are 1, 1, 0, 1, 0 and before_ is 0, 1, 2,
    // 2, 3, 3.
    Lookups(const std::string& bytes, Encoding encoding) : bytes_(bytes) {
        const bool utf8 = encoding == Encoding::Utf8;
        before_.assign(bytes.size() + 1, 0);
        weight_.assign(bytes.size(), 1);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            // Holds in both encodings: the LF of a CR LF adds nothing, so the pair is one
            // character.
            if (c == '\n' && i > 0 && bytes[i - 1] == '\r') {
                weight_[i] = 0;
            } else if (utf8 && c >= 0x80 && c < 0xC0) {
                weight_[i] = 0;
            } else if (utf8 && c >= 0xF0 && c < 0xF8) {
                weight_[i] = 2;
            }
            before_[i + 1] = before_[i] + weight_[i];
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                breaks_.push_back({i, 2});
                // Skips the LF, which would otherwise count as a second break: "a\r\n\n" gives
                // breaks at 1 with length 2 and at 3 with length 1.
                ++i;
            } else if (bytes[i] == '\r' || bytes[i] == '\n') {
                breaks_.push_back({i, 1});
            }
        }
        // Tables for the lookups by offset and by character, filled the plain way.
        lineAt_.assign(bytes.size() + 1, 0);
        for (std::size_t offset = 0, line = 0; offset <= bytes.size(); ++offset) {
            while (line < breaks_.size() && breaks_[line].first + breaks_[line].second <= offset) {
                ++line;
            }
            lineAt_[offset] = line;
        }
        byteOfChar_.assign(before_.back(), 0);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A byte of weight 2 fills two entries and one of weight 0 none, so no character leads
            // to a continuation byte or to the LF of a pair.
            for (std::size_t c = before_[i]; c < before_[i + 1]; ++c) {
                byteOfChar_[c] = i;
            }
        }
    }

    std::size_t lineCount() const { return breaks_.size() + 1; }
    std::size_t lineStart(std::size_t line) const {
        // A line past the last is taken as the last.
        line = std::min(line, lineCount() - 1);
        return line == 0 ? 0 : breaks_[line - 1].first + breaks_[line - 1].second;
    }
    std::size_t lineEnd(std::size_t line) const {
        // Stops before the line break. The last line has none and ends with the text, and a line
        // past it gets the same answer.
        return line < breaks_.size() ? breaks_[line].first : bytes_.size();
    }
    std::size_t lineOf(std::size_t offset) const {
        return lineAt_[std::min(offset, bytes_.size())];
    }
    std::size_t charCount() const { return before_.back(); }
    std::size_t charOf(std::size_t offset) const {
        return before_[std::min(offset, bytes_.size())];
    }
    std::size_t lineLength(std::size_t line) const {
        return charOf(lineEnd(line)) - charOf(lineStart(line));
    }
    std::size_t longestLine() const {
        std::size_t longest = 0;
        for (std::size_t line = 0; line < lineCount(); ++line) {
            longest = std::max(longest, lineLength(line));
        }
        return longest;
    }
    // The byte whose weight covers the character.
    std::size_t offsetOfChar(std::size_t character) const {
        return character < byteOfChar_.size() ? byteOfChar_[character] : bytes_.size();
    }
    std::size_t columnOf(std::size_t offset) const {
        // Between CR and LF this gives one more than the line's length, as the CR is already
        // counted: offset 2 of "a\r\n" is column 2 of a line of length 1.
        return charOf(offset) - charOf(lineStart(lineOf(offset)));
    }
    // Walks the line from its start, adding up weights.
    std::size_t offsetOf(std::size_t line, std::size_t column) const {
        const std::size_t end = lineEnd(std::min(line, lineCount() - 1));
        std::size_t seen = 0;
        for (std::size_t i = lineStart(line); i < end; ++i) {
            // Stops at the byte whose weight would pass the column. With a four-byte character
            // followed by "b", column 1 falls inside the character and gives its lead byte 0,
            // while column 2 gives 4, past the weightless bytes. A column beyond the line gives
            // its end.
            if (seen + weight_[i] > column) {
                return i;
            }
            seen += weight_[i];
        }
        return end;
    }

private:
    // Not a copy: the string must outlive this object and stay unchanged, or the tables no longer
    // fit it.
    const std::string& bytes_;
    std::vector<std::size_t> before_;  // characters before each offset
    std::vector<std::size_t> weight_;
    std::vector<std::pair<std::size_t, std::size_t>> breaks_;  // offset, length
    std::vector<std::size_t> lineAt_;
    std::vector<std::size_t> byteOfChar_;
};

// The bytes and the undo history, grouped by the rules the document keeps.
class Model {
public:
    // Text and encoding are saved together, so undoing a conversion brings both back.
    struct State {
        std::string bytes;
        Encoding encoding = Encoding::Utf8;
    };

    const std::string& bytes() const { return now_.bytes; }
    Encoding encoding() const { return now_.encoding; }
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }

    void setText(std::string bytes) {
        // Must come before the move on the next line, which empties bytes.
        now_.encoding = chooseEncoding(bytes);
        now_.bytes = std::move(bytes);
        undo_.clear();
        redo_.clear();
        open_ = false;
        grouping_ = 0;
    }

    void replace(std::size_t offset, std::size_t removed, const std::string& bytes, EditKind kind) {
        offset = std::min(offset, now_.bytes.size());
        removed = std::min(removed, now_.bytes.size() - offset);
        // Returns before any history is touched, so an edit that does nothing neither drops the
        // redo steps nor ends a run.
        if (removed == 0 && bytes.empty()) {
            return;
        }
        bool goesOn = false;
        if (open_ && kind == last_ && kind == EditKind::Typing) {
            // Typing goes on only where the last typing ended and with nothing removed. Typing
            // over a selection starts a new step, which the next keystroke can join.
            goesOn = removed == 0 && offset == typedTo_;
        } else if (open_ && kind == last_ && kind == EditKind::Deleting) {
            // The first case is deleting backward, the second forward. After a deletion at 5,
            // removing one byte at 4 goes on, since 4 + 1 is 5, and so does removing any at 5.
            goesOn = onlyDeleted_ && bytes.empty() &&
                     (offset + removed == deletedAt_ || offset == deletedAt_);
        }
        if (!goesOn) {
            // Has to run before the bytes change, as it saves the state they are in now.
            newStep();
            onlyDeleted_ = bytes.empty();
        }
        now_.bytes.replace(offset, removed, bytes);
        typedTo_ = offset + bytes.size();
        deletedAt_ = offset;
        last_ = kind;
        open_ = kind != EditKind::Single;
    }

    void breakUndoRun() { open_ = false; }

    // The state before the first edit of a group is the group's one step.
    void beginStep() {
        // Groups nest, and only the outermost one begins a step. Closing the run keeps the group's
        // first edit from joining typing done before it.
        if (grouping_++ == 0) {
            groupHasStep_ = false;
            open_ = false;
        }
    }
    void endStep() {
        // Without a group under way this does nothing, as when setText, undo or redo has ended it
        // in between.
        if (grouping_ > 0 && --grouping_ == 0) {
            open_ = false;
        }
    }

    bool undo() {
        if (undo_.empty()) {
            return false;
        }
        open_ = false;
        grouping_ = 0;
        // The current state moves to the other stack before it is replaced, so each undo can be
        // redone exactly.
        redo_.push_back(std::move(now_));
        now_ = std::move(undo_.back());
        undo_.pop_back();
        return true;
    }

    bool redo() {
        if (redo_.empty()) {
            return false;
        }
        open_ = false;
        grouping_ = 0;
        // Pushed directly and not through newStep, which would clear the redo steps still to come.
        undo_.push_back(std::move(now_));
        now_ = std::move(redo_.back());
        redo_.pop_back();
        return true;
    }

    void convertToUtf8() {
        if (now_.encoding == Encoding::Utf8) {
            return;
        }
        // Inside a group this joins the group's step; outside one it is a step of its own, never
        // part of a run.
        newStep();
        now_.bytes = encode(Encoding::Utf8, decode(Encoding::Windows1252, now_.bytes));
        now_.encoding = Encoding::Utf8;
        open_ = false;
    }

private:
    void newStep() {
        // Within a group only the first edit saves a state, so one undo goes back to before the
        // whole group. The redo steps go in either case.
        if (grouping_ == 0 || !groupHasStep_) {
            undo_.push_back(now_);
        }
        groupHasStep_ = grouping_ > 0;
        redo_.clear();
    }

    State now_;
    std::vector<State> undo_;
    std::vector<State> redo_;
    bool open_ = false;
    EditKind last_ = EditKind::Single;
    std::size_t typedTo_ = 0;
    std::size_t deletedAt_ = 0;
    bool onlyDeleted_ = false;
    int grouping_ = 0;
    bool groupHasStep_ = false;
};

// The first lookup on which the document and the bytes disagree, or "".
inline std::string firstDifference(const Document& doc, const std::string& bytes,
                                   Encoding encoding) {
    const auto differs = [](const char* what, std::size_t arg, std::size_t got, std::size_t want) {
        return std::string(what) + "(" + std::to_string(arg) + ") is " + std::to_string(got) +
               ", not " + std::to_string(want);
    };
    // Comes first because the loops below take their bounds from bytes.
    if (doc.size() != bytes.size() || !doc.equals(bytes) || doc.text() != bytes) {
        return "the bytes differ";
    }
    if (doc.encoding() != encoding) {
        return "the encoding differs";
    }
    const Lookups want(bytes, encoding);
    // What is shown has as many units as there are characters, but for the
    // LF of each CR LF.
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        pairs += bytes[i - 1] == '\r' && bytes[i] == '\n';
    }
    if (decode(encoding, bytes).size() != want.charCount() + pairs) {
        return differs("decode(text()).size", 0, decode(encoding, bytes).size(),
                       want.charCount() + pairs);
    }
    if (doc.lineCount() != want.lineCount()) {
        return differs("lineCount", 0, doc.lineCount(), want.lineCount());
    }
    if (doc.charCount() != want.charCount()) {
        return differs("charCount", 0, doc.charCount(), want.charCount());
    }
    if (doc.longestLine() != want.longestLine()) {
        return differs("longestLine", 0, doc.longestLine(), want.longestLine());
    }
    // Goes one line past the last, to check that the document clamps as the model does; the column
    // and offset loops below overshoot likewise.
    for (std::size_t line = 0; line <= want.lineCount(); ++line) {
        if (doc.lineStart(line) != want.lineStart(line)) {
            return differs("lineStart", line, doc.lineStart(line), want.lineStart(line));
        }
        const std::size_t last = std::min(line, want.lineCount() - 1);
        if (doc.lineEnd(line) != want.lineEnd(last)) {
            return differs("lineEnd", line, doc.lineEnd(line), want.lineEnd(last));
        }
        if (DocumentProbe::lineLength(doc, line) != want.lineLength(last)) {
            return differs("lineLength", line, DocumentProbe::lineLength(doc, line),
                           want.lineLength(last));
        }
        for (std::size_t column = 0; column <= want.lineLength(last) + 1; ++column) {
            if (doc.offsetOf(line, column) != want.offsetOf(line, column)) {
                // The temporary string lives until differs has returned, and its result holds a
                // copy.
                return differs(("offsetOf(" + std::to_string(line) + ", _)").c_str(), column,
                               doc.offsetOf(line, column), want.offsetOf(line, column));
            }
        }
    }
    for (std::size_t offset = 0; offset <= bytes.size() + 1; ++offset) {
        if (doc.lineOf(offset) != want.lineOf(offset)) {
            return differs("lineOf", offset, doc.lineOf(offset), want.lineOf(offset));
        }
        if (doc.charOf(offset) != want.charOf(offset)) {
            return differs("charOf", offset, doc.charOf(offset), want.charOf(offset));
        }
        if (doc.columnOf(offset) != want.columnOf(offset)) {
            return differs("columnOf", offset, doc.columnOf(offset), want.columnOf(offset));
        }
        // Past the end the document must answer with a NUL byte.
        const char byte = offset < bytes.size() ? bytes[offset] : '\0';
        if (doc.byteAt(offset) != byte) {
            return differs("byteAt", offset, static_cast<unsigned char>(doc.byteAt(offset)),
                           static_cast<unsigned char>(byte));
        }
    }
    for (std::size_t c = 0; c <= want.charCount() + 1; ++c) {
        if (doc.offsetOfChar(c) != want.offsetOfChar(c)) {
            return differs("offsetOfChar", c, doc.offsetOfChar(c), want.offsetOfChar(c));
        }
    }
    // With every lookup in agreement, the probe's own verdict on the document is the result.
    return DocumentProbe::verify(doc);
}

}  // namespace text::reference
