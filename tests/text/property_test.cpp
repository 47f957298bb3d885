// Random edits, undos and redos on documents with tiny leaves, each step
// checked against the plain model of reference.h.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "random_run.h"
#include "reference.h"
#include "text/document.h"

namespace {

using text::Change;
using text::Document;
using text::EditKind;
using text::Encoding;

// Byte runs that stress the counting: every kind of line end, NUL, the five
// bytes Windows-1252 leaves undefined, multi-byte and invalid UTF-8.
const std::vector<std::string> kTokens = {
    "a",
    "b",
    " ",
    "\r",
    "\n",
    "\r\n",
    std::string(1, '\0'),
    "\x81",
    "\x8D",
    "\x8F",
    "\x90",
    "\x9D",
    "\xC3\xA9",
    "\xE2\x80\xA8",
    "\xE2\x80\xA9",
    "\xEE\x80\x8D",
    "\xF0\x9F\x98\x80",
    "\x80",
    "\xFF",
    "\xC0\x80",
    "\xED\xA0\x80",
    "\xF0\x9F",
    "\xE2\x82",
};
// The tokens that are valid UTF-8 on their own.
const std::vector<std::string> kUtf8Tokens = {
    "a", "b", "\r", "\n", "\r\n", "\xC3\xA9", "\xE2\x80\xA8", "\xEE\x80\x8D", "\xF0\x9F\x98\x80",
};

// One step: what it was, and what went wrong in it ("" when nothing).
struct Outcome {
    std::string what;
    std::string error;
};

// Applies the same random edits to the document and to the plain model, and says where the two
// part ways. All choices come from random_, so a seed replays its run. The listener registered in
// the constructor holds this, so a Script must stay at the address where it was built.
class Script {
public:
    Script(unsigned seed, std::size_t leafBytes) : random_(seed), doc_(leafBytes) {
        // Runs inside each call that changes doc_, so by the time such a call returns, heard_ and
        // heardBytes_ hold one entry per change, at matching indexes.
        doc_.addListener([this](const Change& c) {
            heard_.push_back(c);
            heardBytes_.push_back(doc_.text());
            // Only the first disagreement is kept, until describedRight takes it; later changes
            // don't overwrite it.
            if (describedError_.empty()) {
                describedError_ = describe(c, heardBytes_.back());
            }
            // Set only after describe has run, because describe reads these two as the text and
            // encoding before the change.
            lastBytes_ = heardBytes_.back();
            lastEncoding_ = doc_.encoding();
        });
    }

    // Draws 0 to 99 and walks rising thresholds, so the gap between two of them is that step's
    // share: below 3 is setText, 5 to 14 undo, 15 to 21 redo. Typing takes 33 to 54 only while the
    // document may grow; otherwise those draws fall through to the backward delete, which then
    // gets 37 in 100 instead of 15.
    Outcome step() {
        // The checks below compare heard_ with what this step alone should cause, and an undo or
        // redo replays its changes from before_, so all three are reset before anything is edited.
        heard_.clear();
        heardBytes_.clear();
        before_ = model_.bytes();
        const std::size_t what = pick(100);
        const std::size_t size = model_.bytes().size();
        caret_ = std::min(caret_, size);
        if (what < 3) {
            // 0 to 59 tokens, so an empty text comes up too. Any string of kUtf8Tokens is valid
            // UTF-8, while one of kTokens often is not, which gives the choice of encoding both
            // sorts to decide on.
            std::string bytes = pick(2) ? text(pick(60), kUtf8Tokens) : text(pick(60), kTokens);
            model_.setText(bytes);
            // Set as a shared buffer or moved in as a string; either way
            // isExactly must tell whether the document still holds those bytes.
            set_ = std::make_shared<const std::string>(bytes);
            if (pick(2)) {
                doc_.setText(set_);
            } else {
                // Moving bytes away is fine here: the model and set_ already have their own
                // copies.
                doc_.setText(std::move(bytes));
            }
            caret_ = pick(model_.bytes().size() + 1);
            // The whole old text goes and the whole new one comes, as a single change. It is
            // expected even when both are empty, unlike an edit that does nothing.
            return {"setText", expectHeard(Change{0, size, model_.bytes().size()})};
        }
        if (what < 5) {
            // Read before the model converts, since afterwards its encoding is UTF-8 either way.
            const bool converts = model_.encoding() == Encoding::Windows1252;
            doc_.convertToUtf8();
            model_.convertToUtf8();
            if (!converts) {
                return {"convertToUtf8 (nothing to do)",
                        heard_.empty() ? "" : "a change was heard"};
            }
            return {"convertToUtf8", expectHeard(Change{0, size, model_.bytes().size()})};
        }
        if (what < 15) {
            return undoOrRedo(true);
        }
        if (what < 22) {
            return undoOrRedo(false);
        }
        if (what < 25) {
            // Nothing shows at once; a difference would come out later, in how many edits a single
            // undo takes back.
            doc_.breakUndoRun();
            model_.breakUndoRun();
            return {"breakUndoRun", ""};
        }
        if (what < 27) {
            // As a program keeps what it saved, to tell later whether the
            // document still holds it: as a copy, or as a snapshot.
            saved_ = std::make_shared<const std::string>(model_.bytes());
            // And a part of it, as the primary selection holds one.
            const std::size_t from = pick(size + 1);
            // Lies between from and size: with size 10 and from 4, pick(7) adds 0 to 6. The range
            // may be empty.
            const std::size_t to = from + pick(size - from + 1);
            keep(doc_.snapshot(from, to), model_.bytes().substr(from, to - from));
            // The whole text is kept last, because the lines below take snapshots_.back() to be
            // the snapshot of everything.
            keep(doc_.snapshot(), model_.bytes());
            // Listed now or only when first read, after later edits: either
            // way the pieces are those of the moment taken.
            if (pick(2)) {
                snapshots_.back().first.pieces();
            }
            return {"save", doc_.isExactly(saved_) && doc_.isExactly(snapshots_.back().first)
                                ? ""
                                : "not the bytes just saved"};
        }
        if (what < 30) {
            caret_ = pick(size + 1);
            // The document is not told of caret_, so a caret move has to end the run of typing or
            // deleting explicitly, on both sides alike.
            doc_.breakUndoRun();
            model_.breakUndoRun();
            return {"move to " + std::to_string(caret_), ""};
        }
        // Documents grow to a few hundred bytes and then mostly shrink.
        const bool grow = size < 300 || pick(4) == 0;
        if (what < 33) {
            // A few edits of any kind as one step, as a move by drag and drop.
            doc_.beginStep();
            model_.beginStep();
            Outcome out{"step of", ""};
            for (std::size_t n = 1 + pick(3); n > 0 && out.error.empty(); --n) {
                // expectHeard wants exactly one change, so what the previous edit of the group
                // caused must be gone first.
                heard_.clear();
                heardBytes_.clear();
                // Measured anew for each edit, as the one before may have changed the length.
                const std::size_t now = model_.bytes().size();
                const std::size_t from = pick(now + 1);
                const std::string bytes = grow ? text(pick(6), kTokens) : "";
                const auto kind = static_cast<EditKind>(pick(3));
                const Outcome one = edit(from, pick(now - from + 1), bytes, kind, bytes.size());
                out.what += " " + one.what;
                out.error = one.error;
            }
            // Reached also when an edit failed and ended the loop early, so beginStep is matched
            // on both sides.
            doc_.endStep();
            model_.endStep();
            return out;
        }
        if (what < 55 && grow) {
            // A keystroke, sometimes over a selection.
            const std::size_t selected = pick(8) == 0 ? pick(5) : 0;
            // Mostly one token; one time in six, one to four. As edit leaves the caret behind the
            // inserted bytes, keystrokes that follow each other directly join into one undo run.
            const std::string bytes = text(1 + (pick(6) == 0 ? pick(4) : 0), kTokens);
            return edit(caret_, selected, bytes, EditKind::Typing, bytes.size());
        }
        if (what < 70) {
            // Deletes backward, counting bytes, so it can cut a character or a CR LF in two. With
            // the caret at 10 and n 3 it removes bytes 7 to 9; with the caret at 2 it removes only
            // the two there are; at 0 it removes nothing and no change may be heard.
            const std::size_t n = 1 + pick(3);
            const std::size_t from = caret_ >= n ? caret_ - n : 0;
            return edit(from, caret_ - from, "", EditKind::Deleting, 0);
        }
        if (what < 82) {
            // Deletes forward: the caret stays, so the next one starts at the same offset and can
            // go on with the run. Near the end of the text the count may reach past it, which edit
            // allows for.
            return edit(caret_, 1 + pick(3), "", EditKind::Deleting, 0);
        }
        // Replaces any range, possibly an empty one, as a step of its own. Once the document has
        // grown enough this usually inserts nothing, which is what shrinks it again.
        const std::size_t from = pick(size + 1);
        const std::size_t removed = pick(size - from + 1);
        const std::string bytes = grow ? text(pick(40), kTokens) : "";
        return edit(from, removed, bytes, EditKind::Single, bytes.size());
    }

    // Holds the whole state against the model, not just what the last step touched. Returns the
    // first disagreement, or "" when there is none.
    std::string check() const {
        if (doc_.canUndo() != model_.canUndo() || doc_.canRedo() != model_.canRedo()) {
            return "canUndo or canRedo differs";
        }
        // Checked in both directions: isExactly must also turn true again when undo or chance
        // brings the same bytes back.
        if (doc_.isExactly(set_) != (model_.bytes() == *set_) ||
            doc_.isExactly(saved_) != (model_.bytes() == *saved_)) {
            return "isExactly differs from comparing the bytes";
        }
        for (const auto& [snapshot, bytes] : snapshots_) {
            // Three separate ways of reading a snapshot, each of which must still give the old
            // bytes after the edits made since.
            if (snapshot.text() != bytes || !snapshot.equals(bytes) ||
                joined(snapshot.pieces()) != bytes) {
                return "a snapshot no longer holds the bytes it was taken of";
            }
            // For 12 bytes the cuts are at 4 and 9, so the first part is bytes 4 to 8 and the
            // second the last three. The second range is asked for to 5 past the end, which must
            // be cut off at the end. from never exceeds to, whatever the size.
            const std::size_t from = bytes.size() / 3;
            const std::size_t to = bytes.size() - bytes.size() / 4;
            if (joined(snapshot.pieces(from, to)) != bytes.substr(from, to - from) ||
                joined(snapshot.pieces(to, bytes.size() + 5)) != bytes.substr(to)) {
                return "the pieces of a part of a snapshot are not its bytes";
            }
            // Equality goes by bytes, so a snapshot of a part also counts as exact whenever the
            // document happens to hold just those bytes.
            if (doc_.isExactly(snapshot) != (model_.bytes() == bytes) ||
                snapshot.equals(model_.bytes()) != (model_.bytes() == bytes)) {
                return "isExactly of a snapshot differs from comparing the bytes";
            }
        }
        return text::reference::firstDifference(doc_, model_.bytes(), model_.encoding());
    }

    // What went wrong in the lines and characters of a change heard since
    // the last call, if anything.
    std::string describedRight() { return std::exchange(describedError_, std::string()); }

private:
    // An empty piece turns the result into a text no document here can hold, as no token contains
    // a parenthesis, so the caller's comparison fails. An empty range has to give no pieces at
    // all.
    static std::string joined(const std::vector<std::string_view>& pieces) {
        std::string out;
        for (std::string_view piece : pieces) {
            if (piece.empty()) {
                return "(an empty piece)";
            }
            out.append(piece);
        }
        return out;
    }

    // Holds the latest eight and drops the oldest first. A save adds two, so a snapshot lives
    // through the edits of about four saves.
    void keep(Document::Snapshot snapshot, std::string bytes) {
        if (snapshots_.size() == 8) {
            snapshots_.erase(snapshots_.begin());
        }
        snapshots_.emplace_back(std::move(snapshot), std::move(bytes));
    }

    // Gives 0 to n - 1, and 0 for n of 0, where n - 1 would wrap round. The standard leaves the
    // distribution's method open, so another standard library may make a different run of the same
    // seed.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n > 0 ? n - 1 : 0)(random_);
    }

    // Counts tokens, not bytes. Neighbours can combine: "\r" followed by "\n" becomes a CR LF, and
    // a cut-off sequence may be continued by the token after it.
    std::string text(std::size_t tokens, const std::vector<std::string>& from) {
        std::string out;
        for (std::size_t i = 0; i < tokens; ++i) {
            out += from[pick(from.size())];
        }
        return out;
    }

    Outcome edit(std::size_t offset, std::size_t removed, const std::string& bytes, EditKind kind,
                 std::size_t caretAfter) {
        // Taken before the model is edited, because the expected change is clamped to the old
        // length.
        const std::size_t size = model_.bytes().size();
        doc_.replace(offset, removed, bytes, kind);
        model_.replace(offset, removed, bytes, kind);
        // The document gets the raw numbers and has to clamp them itself. With 10 bytes held,
        // offset 8 and removed 5, the change must read offset 8, removed 2.
        const std::size_t at = std::min(offset, size);
        const std::size_t gone = std::min(removed, size - at);
        caret_ = at + caretAfter;
        Outcome out{"replace(" + std::to_string(offset) + ", " + std::to_string(removed) + ", " +
                        std::to_string(bytes.size()) + " bytes, kind " +
                        std::to_string(static_cast<int>(kind)) + ")",
                    ""};
        // An edit that neither removes nor inserts must stay silent; any other must be heard
        // exactly once, even if it puts back the same bytes.
        if (gone == 0 && bytes.empty()) {
            out.error = heard_.empty() ? "" : "a change was heard for nothing";
        } else {
            out.error = expectHeard(Change{at, gone, bytes.size()});
        }
        return out;
    }

    Outcome undoOrRedo(bool undo) {
        const std::vector<Change> made = undo ? doc_.undo() : doc_.redo();
        const bool did = undo ? model_.undo() : model_.redo();
        Outcome out{undo ? "undo" : "redo", ""};
        // made must be non-empty exactly when the model had a step to take, so equal values here
        // mean that they disagree.
        if (made.empty() == did) {
            out.error = "the document and the model disagree on whether there was a step";
            return out;
        }
        if (made != heard_) {
            out.error = "the changes returned are not those heard";
            return out;
        }
        // Applied in order to the old bytes, each change gives the bytes
        // the document held when it was heard.
        std::string bytes = before_;
        // made equals heard_ by now, so heardBytes_ has an entry for each index.
        for (std::size_t i = 0; i < made.size(); ++i) {
            const Change& c = made[i];
            const std::string& after = heardBytes_[i];
            // Checked first, as std::string::replace throws on an offset past the end and silently
            // shortens counts that are too long.
            if (c.offset + c.removed > bytes.size() || c.offset + c.inserted > after.size()) {
                out.error = "a change out of range: " + std::to_string(c.offset) + ", " +
                            std::to_string(c.removed) + ", " + std::to_string(c.inserted);
                return out;
            }
            // The inserted bytes are read from the text held after the change. From "abc", a
            // change at 1 removing 1 and inserting 2, with "aXYc" held after it, gives "aXYc"; a
            // byte altered outside the named range would show in the comparison.
            bytes.replace(c.offset, c.removed, after, c.offset, c.inserted);
            if (bytes != after) {
                out.error = "the changes do not describe what happened";
                return out;
            }
        }
        if (bytes != doc_.text()) {
            out.error = "the changes do not end at the bytes held";
        }
        if (!made.empty()) {
            // The caret lands behind what the last change put in, so typing after an undo starts
            // there.
            caret_ = made.back().offset + made.back().inserted;
        }
        return out;
    }

    // A change names its lines and characters as the model counts them in
    // the text it left, and what went balances the counts of the text before.
    std::string describe(const Change& c, const std::string& now) const {
        // Lookups refers to the string it is given instead of copying it; lastBytes_ is not
        // overwritten until describe has returned.
        const text::reference::Lookups before(lastBytes_, lastEncoding_);
        const text::reference::Lookups after(now, doc_.encoding());
        const std::size_t end = c.offset + c.inserted;
        const auto differs = [&](const char* what, std::size_t got, std::size_t want) {
            return std::string("the change at ") + std::to_string(c.offset) + ": " + what + " " +
                   std::to_string(got) + ", the model says " + std::to_string(want);
        };
        if (c.line != after.lineOf(c.offset)) {
            return differs("line", c.line, after.lineOf(c.offset));
        }
        if (c.character != after.charOf(c.offset)) {
            return differs("character", c.character, after.charOf(c.offset));
        }
        // Counted in the new text, so neighbours matter: "\n" inserted behind the "\r" of "a\r"
        // adds no character, as CR LF counts as one.
        if (c.charsInserted != after.charOf(end) - after.charOf(c.offset)) {
            return differs("chars inserted", c.charsInserted,
                           after.charOf(end) - after.charOf(c.offset));
        }
        if (c.breaksInserted != after.lineOf(end) - after.lineOf(c.offset)) {
            return differs("breaks inserted", c.breaksInserted,
                           after.lineOf(end) - after.lineOf(c.offset));
        }
        if (before.charCount() + c.charsInserted != after.charCount() + c.charsRemoved) {
            return differs("chars removed", c.charsRemoved,
                           before.charCount() + c.charsInserted - after.charCount());
        }
        // Added on both sides rather than subtracted, so nothing wraps below zero. In the "a\r"
        // case the old break ended at 2 and the new one ends at 3: one break inserted, one
        // removed, and two lines before and after.
        if (before.lineCount() + c.breaksInserted != after.lineCount() + c.breaksRemoved) {
            return differs("breaks removed", c.breaksRemoved,
                           before.lineCount() + c.breaksInserted - after.lineCount());
        }
        return "";
    }

    // want gives only offset, removed and inserted; the line and character counts of a change are
    // left to describe.
    std::string expectHeard(const Change& want) const {
        if (heard_.size() != 1 || !(heard_[0] == want)) {
            return "the listener did not hear the one change made";
        }
        return "";
    }

    std::mt19937 random_;
    Document doc_;
    text::reference::Model model_;
    std::vector<Change> heard_;
    std::vector<std::string> heardBytes_;  // the bytes as each change left them
    // The bytes at the start of the step, where undoOrRedo begins its replay.
    std::string before_;
    // The text and encoding as the last change left them, and the first
    // change heard whose lines or characters the model does not agree with.
    std::string lastBytes_;
    Encoding lastEncoding_ = Encoding::Utf8;
    std::string describedError_;
    // Neither this nor saved_ is ever null, since check reads through both from the first step on.
    text::SharedBytes set_ = std::make_shared<const std::string>();
    text::SharedBytes saved_ = set_;
    // The latest snapshots and the bytes of the step each was taken at.
    std::vector<std::pair<Document::Snapshot, std::string>> snapshots_;
    // A byte offset, which may fall inside a character or between CR and LF.
    std::size_t caret_ = 0;
};

// One parameter set of the test. The seed and the number of steps pass through randomRun, and the
// test goes by what that returns; leafBytes is used as it stands.
struct Trial {
    unsigned seed;
    std::size_t leafBytes;
    int steps;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter.
void PrintTo(const Trial& t, std::ostream* out) {
    *out << "seed " << t.seed << ", leaves of " << t.leafBytes << " bytes";
}

class RandomEdits : public testing::TestWithParam<Trial> {};

// Stops at the first failing step, as everything after it would compare two texts that have
// already parted.
TEST_P(RandomEdits, AgreeWithThePlainModelAfterEveryStep) {
    const Trial trial = GetParam();
    const RandomRun run = randomRun(trial.seed, trial.steps);
    ASSERT_EQ(run.error, "");
    Script script(run.seed, trial.leafBytes);
    std::vector<std::string> done;
    for (int i = 0; i < run.steps; ++i) {
        Outcome outcome = script.step();
        done.push_back(outcome.what);
        // The step's own error comes first, then a wrongly described change, then the full
        // comparison, so the report names the most direct cause.
        if (outcome.error.empty()) {
            outcome.error = script.describedRight();
        }
        if (outcome.error.empty()) {
            outcome.error = script.check();
        }
        if (!outcome.error.empty()) {
            std::string last;
            // Starts at 4 when 12 steps are done, and at 0 for eight or fewer, where the
            // subtraction would wrap round.
            for (std::size_t k = done.size() > 8 ? done.size() - 8 : 0; k < done.size(); ++k) {
                last += "\n  " + done[k];
            }
            FAIL() << run.describe() << ", leaves of " << trial.leafBytes << " bytes, step " << i
                   << ": " << outcome.error << "\nlast steps:" << last;
        }
    }
}

// Leaf sizes run from one byte, where even short texts need many leaves, to 4096, well above the
// few hundred bytes documents usually grow to.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomEdits,
                         testing::Values(Trial{1, 1, 1500}, Trial{2, 2, 1500}, Trial{3, 3, 2000},
                                         Trial{4, 5, 2000}, Trial{5, 8, 2500}, Trial{6, 16, 2500},
                                         Trial{7, 64, 2500}, Trial{8, 4096, 1500}),
                         [](const testing::TestParamInfo<Trial>& info) {
                             // GoogleTest wants names that are unique within the suite and made of
                             // letters, digits and underscores; the first trial becomes
                             // seed1_leaf1.
                             return "seed" + std::to_string(info.param.seed) + "_leaf" +
                                    std::to_string(info.param.leafBytes);
                         });

}  // namespace
