// libFuzzer: the input is read as a script of edits, undos, redos, run
// breaks, conversions and new texts, played on a document with small leaves
// and on the plain model of reference.h; the first disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reference.h"
#include "text/document.h"

namespace {

using text::Change;
using text::Document;
using text::EditKind;

// Deals out the fuzzer's bytes from front to back. Running out is not an error, so an input of any
// length is a valid script.
class Input {
public:
    // Keeps pointers only, so the data must outlive this object.
    Input(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    bool done() const { return at_ == end_; }
    // Past the end this gives 0 and does not move, so a step cut off in the middle still
    // completes.
    std::uint8_t byte() { return at_ < end_ ? *at_++ : 0; }
    // Uses two bytes, so the result lies between 0 and 65535.
    std::size_t number() { return byte() | std::size_t{byte()} << 8; }
    std::string bytes(std::size_t n) {
        // The string may be shorter than asked for when little input is left.
        n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - at_));
        std::string out(reinterpret_cast<const char*>(at_), n);
        at_ += n;
        return out;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// libFuzzer treats the abort as a crash and keeps the input that led to it.
[[noreturn]] void fail(const std::string& what, const std::string& error) {
    std::fprintf(stderr, "after %s: %s\n", what.c_str(), error.c_str());
    std::abort();
}

// Applied in order to `before`, the changes must give `after`.
std::string describes(const std::vector<Change>& changes, std::string before,
                      const std::string& after) {
    for (const Change& c : changes) {
        // Checked by hand because std::string::replace shortens a removal that runs past the end,
        // which would hide a wrong length.
        if (c.offset + c.removed > before.size() || c.offset + c.inserted > after.size()) {
            return "a change out of range";
        }
        // Each offset counts in the text as the earlier changes left it, and the inserted bytes
        // are taken from the final text at that same offset. With offset 1, removed 1 and inserted
        // 1, "abc" becomes "aXc" if `after` is "aXc".
        before.replace(c.offset, c.removed, after, c.offset, c.inserted);
    }
    return before == after ? "" : "the changes heard do not describe what happened";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    // Gives 1 to 16; a first byte of 255 gives 16.
    const std::size_t leaf = 1 + in.byte() % 16;
    Document doc(leaf);
    text::reference::Model model;
    std::vector<Change> heard;
    doc.addListener([&](const Change& c) { heard.push_back(c); });
    text::SharedBytes set = std::make_shared<const std::string>();
    doc.setText(set);
    text::SharedBytes saved = set;
    // Snapshots with plain copies of the bytes they covered when taken. They are kept over later
    // steps to show that edits do not reach them.
    std::vector<std::pair<Document::Snapshot, std::string>> parts;

    // The step limit bounds the time one input can take, as every step compares the whole text.
    for (int steps = 0; !in.done() && steps < 200; ++steps) {
        heard.clear();
        const std::string before = model.bytes();
        // The low three bits choose the operation and the higher bits its variant. The values 5, 6
        // and 7 all go to replace, which makes it the most frequent.
        const std::uint8_t op = in.byte();
        std::string what;
        std::vector<Change> returned;
        bool checkReturned = false;
        switch (op % 8) {
            case 0: {
                if (op & 0x80) {
                    set = std::make_shared<const std::string>(in.bytes(in.byte()));
                    doc.setText(set);
                    model.setText(*set);
                } else {
                    std::string bytes = in.bytes(in.byte());
                    // The model takes its copy first, because the next call moves the string away.
                    model.setText(bytes);
                    doc.setText(std::move(bytes));
                }
                what = "setText";
                break;
            }
            case 1:
                // The list is kept to be compared after the switch with what the listener heard.
                doc.undo().swap(returned);
                model.undo();
                checkReturned = true;
                what = "undo";
                break;
            case 2:
                doc.redo().swap(returned);
                model.redo();
                checkReturned = true;
                what = "redo";
                break;
            case 3:
                if (op & 0x80) {
                    saved = std::make_shared<const std::string>(model.bytes());
                    // And a part, as the primary selection holds one; `to`
                    // may lie past the end.
                    const std::size_t from = std::min(in.number(), model.bytes().size());
                    // `from` was held to the size because substr throws beyond it, while substr
                    // shortens a length that is too great by itself.
                    const std::size_t to = from + in.number();
                    // Drops the two oldest. A save adds one or two, so there are at most five:
                    // three left after dropping, plus two.
                    if (parts.size() >= 4) {
                        parts.erase(parts.begin(), parts.begin() + 2);
                    }
                    parts.emplace_back(doc.snapshot(from, to),
                                       model.bytes().substr(from, to - from));
                    if (op & 0x40) {
                        parts.emplace_back(doc.snapshot(), model.bytes());
                        parts.back().first.pieces();  // listed now, not when first read
                    }
                    what = "save";
                } else {
                    doc.breakUndoRun();
                    model.breakUndoRun();
                    what = "breakUndoRun";
                }
                break;
            case 4:
                doc.convertToUtf8();
                model.convertToUtf8();
                what = "convertToUtf8";
                break;
            default: {
                const auto kind = static_cast<EditKind>((op >> 3) % 3);
                // Neither offset nor length is limited to the text, so the document and the model
                // must also agree on edits that reach past the end.
                const std::size_t offset = in.number();
                // Bit 0x40 allows a removal of up to 65535 bytes; without it the removal is 0 to 3
                // bytes. An op of 0x0D takes the short form with kind 1.
                const std::size_t removed = (op & 0x40) ? in.number() : in.byte() % 4;
                const std::string bytes = in.bytes(in.byte() % 8);
                doc.replace(offset, removed, bytes, kind);
                model.replace(offset, removed, bytes, kind);
                what = "replace(" + std::to_string(offset) + ", " + std::to_string(removed) + ", " +
                       std::to_string(bytes.size()) + " bytes, kind " +
                       std::to_string(static_cast<int>(kind)) + ")";
                break;
            }
        }
        if (checkReturned && returned != heard) {
            fail(what, "the changes returned are not those heard");
        }
        if (doc.canUndo() != model.canUndo() || doc.canRedo() != model.canRedo()) {
            fail(what, "canUndo or canRedo differs");
        }
        // The checks below run only while error is empty, so the first disagreement is the one
        // reported.
        std::string error = text::reference::firstDifference(doc, model.bytes(), model.encoding());
        if (error.empty()) {
            error = describes(heard, before, model.bytes());
        }
        // Edits can bring the old bytes back, so the answer must follow the contents and not
        // whether an edit took place.
        if (error.empty() && (doc.isExactly(set) != (model.bytes() == *set) ||
                              doc.isExactly(saved) != (model.bytes() == *saved))) {
            error = "isExactly differs from comparing the bytes";
        }
        for (const auto& [part, bytes] : parts) {
            if (error.empty() && (part.text() != bytes || !part.equals(bytes) ||
                                  doc.isExactly(part) != (model.bytes() == bytes))) {
                error = "a snapshot of a range no longer holds its bytes";
            }
            std::string listed;
            // Starts in the middle of the part, so the first piece may have to be cut. For 5 bytes
            // the pieces must join to the last 3.
            for (std::string_view piece : part.pieces(bytes.size() / 2, bytes.size())) {
                listed.append(piece);
            }
            if (error.empty() && listed != bytes.substr(bytes.size() / 2)) {
                error = "the pieces of a part of a snapshot are not its bytes";
            }
        }
        if (!error.empty()) {
            fail(what, error);
        }
    }
    return 0;
}
