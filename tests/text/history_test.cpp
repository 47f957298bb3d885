// Undo grouping, conversion, comparison and the listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "document_probe.h"
#include "text/document.h"

namespace {

using text::Change;
using text::Document;
using text::EditKind;
using text::Encoding;

// The cases below expect Typing and Deleting edits to join a fitting step of the same kind, and
// Single ones to stand alone.
constexpr EditKind T = EditKind::Typing;
constexpr EditKind D = EditKind::Deleting;
constexpr EditKind S = EditKind::Single;

// `offset` counts in the text as the earlier edits of the case left it, not in the starting text.
// `removed` bytes are taken out there and `bytes` put in their place.
struct Edit {
    std::size_t offset;
    std::size_t removed;
    std::string bytes;
    EditKind kind;
    bool breakBefore = false;
};

// An empty `undone` means that the edits must not record a step at all.
struct GroupCase {
    const char* what;
    std::string start;
    std::vector<Edit> edits;
    // The text after each undo, until there is nothing left to undo.
    std::vector<std::string> undone;
};

void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << c.what;
}

// Typing joins a run when it inserts right behind the last insertion and removes nothing. Deleting
// joins when it ends or starts at the place of the run: in "abcdef", taking 'd' at 3, 'c' at 2 and
// then 'e' at 2 leaves "abf", and one undo restores it all. In the last case offset 9 lies past
// the end of "abc", so nothing is left to remove and no step is made.
const GroupCase kGroupCases[] = {
    {"typing is one step", "", {{0, 0, "a", T}, {1, 0, "b", T}, {2, 0, "c", T}}, {""}},
    {"the first keystroke may replace a selection",
     "hello world",
     {{6, 5, "t", T}, {7, 0, "h", T}, {8, 0, "e", T}},
     {"hello world"}},
    {"a later keystroke over a selection starts a step",
     "abcd",
     {{0, 0, "x", T}, {1, 2, "y", T}},
     {"xabcd", "abcd"}},
    {"typing elsewhere starts a step", "abcd", {{0, 0, "x", T}, {3, 0, "y", T}}, {"xabcd", "abcd"}},
    {"backspace is one step", "abcdef", {{5, 1, "", D}, {4, 1, "", D}, {3, 1, "", D}}, {"abcdef"}},
    {"delete is one step", "abcdef", {{1, 1, "", D}, {1, 1, "", D}, {1, 2, "", D}}, {"abcdef"}},
    {"delete and backspace at one place go together",
     "abcdef",
     {{3, 1, "", D}, {2, 1, "", D}, {2, 1, "", D}},
     {"abcdef"}},
    {"deleting elsewhere starts a step",
     "abcdef",
     {{5, 1, "", D}, {1, 1, "", D}},
     {"abcde", "abcdef"}},
    {"a break ends a typing run",
     "",
     {{0, 0, "a", T}, {1, 0, "b", T}, {2, 0, "c", T, true}},
     {"ab", ""}},
    {"a break ends a deleting run", "abc", {{2, 1, "", D}, {1, 1, "", D, true}}, {"ab", "abc"}},
    {"single edits are steps of their own", "", {{0, 0, "a", S}, {1, 0, "b", S}}, {"a", ""}},
    {"typing after a single edit is a new step", "", {{0, 0, "a", S}, {1, 0, "b", T}}, {"a", ""}},
    {"typing after deleting is a new step",
     "abc",
     {{2, 1, "", D}, {2, 0, "x", T}, {3, 0, "y", T}},
     {"ab", "abc"}},
    {"deleting after typing is a new step",
     "",
     {{0, 0, "ab", T}, {1, 1, "", D}, {0, 1, "", D}},
     {"ab", ""}},
    {"a deleting edit that also inserts stands alone",
     "abc",
     {{2, 1, "x", D}, {1, 1, "", D}},
     {"abx", "abc"}},
    {"an edit that changes nothing is no step", "abc", {{1, 0, "", S}, {9, 4, "", T}}, {}},
};

class Grouping : public testing::TestWithParam<GroupCase> {};

// Undoes until nothing is left, collecting the text after each step, then redoes everything and
// expects the edited text again. Leaves of two bytes make even these short texts span several
// leaves.
TEST_P(Grouping, UndoGoesBackStepByStepAndRedoForward) {
    const GroupCase& c = GetParam();
    Document doc(2);
    doc.setText(std::string(c.start));
    for (const Edit& e : c.edits) {
        // The break has to come before its edit, since it closes the run that the edit would
        // otherwise join.
        if (e.breakBefore) {
            doc.breakUndoRun();
        }
        doc.replace(e.offset, e.removed, e.bytes, e.kind);
    }
    const std::string edited = doc.text();
    std::vector<std::string> seen;
    while (doc.canUndo()) {
        // A run is merged into a single change, so each undo reports exactly one. The assertion
        // also ends the loop if undo does nothing while canUndo stays true.
        ASSERT_EQ(doc.undo().size(), 1u);
        seen.push_back(doc.text());
    }
    EXPECT_EQ(seen, c.undone);
    EXPECT_TRUE(doc.undo().empty());
    while (doc.canRedo()) {
        doc.redo();
    }
    EXPECT_EQ(doc.text(), edited);
    EXPECT_EQ(text::DocumentProbe::verify(doc), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Grouping, testing::ValuesIn(kGroupCases),
                         [](const testing::TestParamInfo<GroupCase>& info) {
                             // GoogleTest wants unique parameter names without spaces, so the
                             // descriptions go through caseName. Two cases must not come out with
                             // the same name.
                             return caseName(info.param.what);
                         });

// Each test gets a fresh document whose changes are all recorded in `heard`. setText is recorded
// too, so tests clear `heard` before the part they check.
class History : public testing::Test {
protected:
    // The listener is added in the constructor body, when both `doc` and `heard` already exist.
    History() {
        doc.addListener([this](const Change& c) { heard.push_back(c); });
    }
    Document doc{3};
    std::vector<Change> heard;
};

// A Change reads as offset, bytes removed, bytes added. The two keystrokes form one run at 2, so
// undo reports {2, 2, 0} and redo the mirror image {2, 0, 2}. What the call returns and what the
// listener hears have to agree.
TEST_F(History, UndoAndRedoReturnWhatTheyChangedAndReportIt) {
    doc.setText("xxyy");
    doc.replace(2, 0, "a", T);
    doc.replace(3, 0, "b", T);
    heard.clear();
    const std::vector<Change> undone = doc.undo();
    EXPECT_EQ(undone, (std::vector<Change>{{2, 2, 0}}));
    EXPECT_EQ(heard, undone);
    heard.clear();
    const std::vector<Change> redone = doc.redo();
    EXPECT_EQ(redone, (std::vector<Change>{{2, 0, 2}}));
    EXPECT_EQ(heard, redone);
    EXPECT_EQ(doc.text(), "xxabyy");
}

TEST_F(History, ABackspaceRunUndoesAsOneChangeAtItsStart) {
    doc.setText("abcdef");
    doc.replace(5, 1, "", D);
    doc.replace(4, 1, "", D);
    // 'f' went from 5 and 'e' from 4. The merged step puts "ef" back at 4, the lowest offset the
    // run reached.
    EXPECT_EQ(doc.undo(), (std::vector<Change>{{4, 0, 2}}));
    EXPECT_EQ(doc.text(), "abcdef");
}

TEST_F(History, EditsBetweenBeginAndEndStepAreOneStep) {
    doc.setText("one two three");
    doc.replace(13, 0, "!", T);  // a run before the step does not join it
    // The text is "one two three!" here. Taking "two " out at 4 leaves the ten bytes "one three!",
    // which is why the second edit inserts at 10.
    doc.beginStep();
    doc.replace(4, 4, "", S);  // a word moved to the end
    doc.replace(10, 0, " two", S);
    doc.endStep();
    doc.replace(14, 0, "?", T);  // nor does a run after it
    EXPECT_EQ(doc.text(), "one three! two?");
    // Takes back just the "?", which shows that typing after endStep made its own step.
    doc.undo();
    heard.clear();
    const std::vector<Change> undone = doc.undo();
    // Within a step the changes are undone last first, because each offset is valid only in the
    // text its edit was made on: " two" leaves at 10 before "two " returns at 4.
    EXPECT_EQ(undone, (std::vector<Change>{{10, 4, 0}, {4, 0, 4}}));
    EXPECT_EQ(heard, undone);
    EXPECT_EQ(doc.text(), "one two three!");
    // Redo applies the same edits in their first order, so the deletion at 4 comes before the
    // insertion at 10.
    const std::vector<Change> redone = doc.redo();
    EXPECT_EQ(redone, (std::vector<Change>{{4, 4, 0}, {10, 0, 4}}));
    EXPECT_EQ(doc.text(), "one three! two");
    // One undo for the moved word and one for the "!", which had stayed a step of its own.
    doc.undo();
    doc.undo();
    EXPECT_EQ(doc.text(), "one two three");
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(text::DocumentProbe::verify(doc), "");
}

TEST_F(History, ANewEditClearsWhatCouldBeRedone) {
    doc.setText("abc");
    doc.replace(3, 0, "d", S);
    doc.replace(4, 0, "e", S);
    doc.undo();
    ASSERT_TRUE(doc.canRedo());
    // The text goes from "abcd" to "bcd" and the step that added "e" is dropped. The step that
    // added "d" stays, so the two undos below reach "abc".
    doc.replace(0, 1, "", S);
    EXPECT_FALSE(doc.canRedo());
    EXPECT_TRUE(doc.redo().empty());
    doc.undo();
    doc.undo();
    EXPECT_EQ(doc.text(), "abc");
}

TEST_F(History, SetTextStartsAFreshHistory) {
    doc.setText("abc");
    doc.replace(0, 0, "x", S);
    doc.replace(0, 0, "y", S);
    // Leaves one step to undo and one to redo, so that setText has both to clear.
    doc.undo();
    doc.setText("new");
    EXPECT_FALSE(doc.canUndo());
    EXPECT_FALSE(doc.canRedo());
    // And a typing run does not go on from before it.
    doc.replace(3, 0, "!", T);
    doc.undo();
    EXPECT_EQ(doc.text(), "new");
}

TEST_F(History, TheListenerHearsEveryChangeOfTheBytes) {
    doc.setText("hello");
    // "hello" becomes "hipplo", six bytes, so the insertion at 99 lands at 6 and has nothing to
    // remove. It is reported as {6, 0, 1}, with the clamped values and not the ones asked for.
    // setText is reported as replacing the whole text: seven bytes by three.
    doc.replace(1, 2, "ipp", S);
    doc.replace(99, 1, "!", S);  // clamped to the end
    doc.replace(2, 0, "", S);    // nothing
    doc.setText("bye");
    EXPECT_EQ(heard, (std::vector<Change>{{0, 0, 5}, {1, 2, 3}, {6, 0, 1}, {0, 7, 3}}));
}

// Several listeners hear each change in the order added; a removed one hears
// no more, also when it is removed while a change is being told.
TEST_F(History, ListenersAreAddedAndRemoved) {
    std::vector<std::string> order;
    // Captured by reference and filled in after `first` is added. The value is ready in time
    // because the listener runs no sooner than the first replace.
    std::size_t second = 0;
    // Removes a listener that is still waiting for the same change. "second" must be skipped from
    // then on, and "third" must still be reached although the list changed while it was being
    // walked.
    const std::size_t first = doc.addListener([&](const Change&) {
        order.push_back("first");
        doc.removeListener(second);
    });
    second = doc.addListener([&](const Change&) { order.push_back("second"); });
    doc.addListener([&](const Change&) { order.push_back("third"); });
    doc.replace(0, 0, "a", S);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "third"}));
    doc.removeListener(first);
    order.clear();
    doc.replace(0, 0, "b", S);
    EXPECT_EQ(order, (std::vector<std::string>{"third"}));
    EXPECT_EQ(heard.size(), 2u);  // the fixture's own listener heard both
}

TEST_F(History, ConvertToUtf8IsOneStepThatUndoRestoresWithItsEncoding) {
    // E9 followed by a CR is not valid UTF-8, so the document falls back to Windows-1252. In
    // `utf8` the byte 81 becomes U+0081 in two bytes and 80 becomes the euro sign in three, so
    // eight bytes grow to twelve.
    const std::string old = "caf\xE9\r\n\x81\x80";
    const std::string utf8 = "caf\xC3\xA9\r\n\xC2\x81\xE2\x82\xAC";
    doc.setText(std::string(old));
    ASSERT_EQ(doc.encoding(), Encoding::Windows1252);
    doc.replace(0, 0, "x", T);
    heard.clear();
    doc.convertToUtf8();
    EXPECT_EQ(doc.text(), "x" + utf8);
    EXPECT_EQ(doc.encoding(), Encoding::Utf8);
    EXPECT_EQ(doc.charCount(), 8u);
    EXPECT_EQ(text::DocumentProbe::lineLength(doc, 0), 5u);
    // The conversion is told as one replacement of the whole text, 9 bytes by 13 with the "x"
    // included. The character count stays 8, with CR LF as one, because only the bytes that spell
    // the characters change.
    EXPECT_EQ(heard, (std::vector<Change>{{0, 9, 13}}));
    // Typing after it is a step of its own.
    doc.replace(13, 0, "y", T);
    doc.undo();
    // The first undo took back "y" and this one the conversion. Text and encoding must go back
    // together, or the old bytes would be read as UTF-8.
    EXPECT_EQ(doc.undo(), (std::vector<Change>{{0, 13, 9}}));
    EXPECT_EQ(doc.text(), "x" + old);
    EXPECT_EQ(doc.encoding(), Encoding::Windows1252);
    EXPECT_EQ(doc.charCount(), 8u);
    doc.undo();
    EXPECT_EQ(doc.text(), old);
    // Two redos bring back the "x" and the conversion and stop short of the "y".
    doc.redo();
    doc.redo();
    EXPECT_EQ(doc.text(), "x" + utf8);
    EXPECT_EQ(doc.encoding(), Encoding::Utf8);
    EXPECT_EQ(text::DocumentProbe::verify(doc), "");
}

TEST_F(History, ConvertToUtf8DoesNothingInUtf8) {
    doc.setText("caf\xC3\xA9");
    heard.clear();
    doc.convertToUtf8();
    EXPECT_FALSE(doc.canUndo());
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(doc.text(), "caf\xC3\xA9");
}

// Whether every chunk of the document lies inside `bytes`.
bool allWithin(const Document& doc, const std::string& bytes) {
    // Compares addresses, not contents: a chunk with equal bytes stored elsewhere makes the result
    // false. A document that yields no chunks would pass, so the callers use text that is not
    // empty.
    bool within = true;
    doc.forEachChunk(0, doc.size(), [&](std::string_view chunk) {
        within = within && chunk.data() >= bytes.data() &&
                 chunk.data() + chunk.size() <= bytes.data() + bytes.size();
    });
    return within;
}

TEST(Sharing, TheBytesAsSetAreHeldNotCopied) {
    const auto shared = std::make_shared<const std::string>(std::string(1000, 'q') + "\r\n");
    Document doc(64);
    doc.setText(shared);
    EXPECT_TRUE(allWithin(doc, *shared));
    // Long enough to be stored outside the string object, so a move hands over the buffer and
    // keeps its address. A short string may sit inside the object, and its bytes would then be
    // copied by the move.
    std::string moved(5000, 'm');
    const char* data = moved.data();
    doc.setText(std::move(moved));
    std::string_view first;
    // Asks for one byte, which is enough to get the first chunk and its address.
    doc.forEachChunk(0, 1, [&](std::string_view chunk) { first = chunk; });
    EXPECT_EQ(first.data(), data);
}

TEST(Sharing, UndoingADeletionPutsBackThePiecesNotACopy) {
    const auto shared = std::make_shared<const std::string>(std::string(100000, 'q'));
    Document doc;
    doc.setText(shared);
    // Leaves 20 of the 100000 bytes. Were the removed text copied into the history, the undo would
    // bring back chunks outside `shared`, which allWithin would notice.
    doc.replace(10, 99980, "", S);
    doc.undo();
    EXPECT_TRUE(allWithin(doc, *shared));
    EXPECT_TRUE(doc.equals(*shared));
}

// Counts chunks, not leaves: neighbours that also lie side by side in memory are handed out as
// one. A leftover split that no longer joins up would raise the number.
std::size_t chunksOf(const Document& doc) {
    std::size_t chunks = 0;
    doc.forEachChunk(0, doc.size(), [&](std::string_view) { ++chunks; });
    return chunks;
}

// Edits undone leave no splinters behind: the tree does not grow with every
// place that was edited and taken back.
TEST(Sharing, EditsUndoneLeaveThePiecesAsTheyWere) {
    const auto shared = std::make_shared<const std::string>(std::string(640, 'q'));
    Document doc(64);
    doc.setText(shared);
    const std::size_t pieces = chunksOf(doc);
    // 37 shares no factor with the leaf size of 64, so the 18 places, 5 to 634, all fall at
    // different positions within a leaf.
    for (std::size_t at = 5; at < 640; at += 37) {
        doc.replace(at, 1, "x", S);
        doc.replace(at + 1, 0, "y", T);
        doc.replace(at + 2, 0, "z", T);
        doc.breakUndoRun();
        // Removes the "x" and the "y" but not the "z", so it cuts through what the typing run put
        // in. The three undos take back this deletion, the typing run and the single edit.
        doc.replace(at, 2, "", D);
        doc.undo();
        doc.undo();
        doc.undo();
    }
    EXPECT_TRUE(doc.isExactly(shared));
    EXPECT_EQ(chunksOf(doc), pieces);
}

// Typed bytes fill blocks of the append buffer and go on in a new one; a big
// paste gets a block of its own. Whatever was put in keeps its bytes.
TEST(Sharing, BytesPutInStayAsTheyWereAcrossBlocks) {
    Document doc(512);
    doc.setText(std::string("<>"));
    std::string want = "<>";
    std::string typed;
    // All 70000 keystrokes continue one run, so a single undo must take them back however many
    // blocks they fill. The letters repeat every 26, so bytes lost or swapped where two blocks
    // meet would show in the comparison.
    for (std::size_t i = 0; i < 70000; ++i) {
        const std::string key(1, static_cast<char>('a' + i % 26));
        doc.replace(1 + i, 0, key, T);
        typed += key;
    }
    const std::string pasted(20000, 'P');
    doc.replace(1, 0, pasted, S);
    // Typed right behind the paste, but the paste is a Single edit, so this starts a step of its
    // own.
    doc.replace(1 + pasted.size(), 0, "!", T);
    EXPECT_EQ(doc.text(), "<" + pasted + "!" + typed + ">");
    doc.undo();
    doc.undo();
    EXPECT_EQ(doc.text(), "<" + typed + ">");
    doc.undo();
    EXPECT_EQ(doc.text(), want);
    // Brings back the typing and then the paste. The "!" is still waiting to be redone, which is
    // why it is absent from the expected text.
    doc.redo();
    doc.redo();
    EXPECT_EQ(doc.text(), "<" + pasted + typed + ">");
    EXPECT_EQ(text::DocumentProbe::verify(doc), "");
}

// A different buffer with equal bytes counts as exact too. `other` has the same length and differs
// in its last byte alone, so comparing sizes would not be enough, and a null pointer gives false.
TEST(Sharing, IsExactlyTheBufferSetWhileNothingNetChanged) {
    const auto shared = std::make_shared<const std::string>("line one\r\nline two");
    const auto same = std::make_shared<const std::string>(*shared);
    const auto other = std::make_shared<const std::string>("line one\r\nline twO");
    Document doc(4);
    doc.setText(shared);
    EXPECT_TRUE(doc.isExactly(shared));
    EXPECT_TRUE(doc.isExactly(same));
    EXPECT_FALSE(doc.isExactly(other));
    EXPECT_FALSE(doc.isExactly(nullptr));
    doc.replace(3, 0, "x", T);
    EXPECT_FALSE(doc.isExactly(shared));
    doc.undo();
    EXPECT_TRUE(doc.isExactly(shared));
    // Typed and taken back: two steps, and still the same bytes.
    doc.replace(3, 0, "x", T);
    doc.replace(3, 1, "", D);
    // The undo history holds two steps here, so the answer has to come from the bytes and not from
    // whether something can be undone.
    EXPECT_TRUE(doc.isExactly(shared));
    doc.replace(0, 1, "L", S);
    EXPECT_FALSE(doc.isExactly(shared));
}

TEST(Sharing, EqualsComparesEveryByte) {
    Document doc(3);
    doc.setText("abcdefgh");
    // The insertion falls inside the second three-byte leaf, so the comparison has to run over
    // pieces of uneven size. The strings below differ in the last byte, from the first byte on, or
    // just in length.
    doc.replace(4, 0, "XY", S);
    EXPECT_TRUE(doc.equals("abcdXYefgh"));
    EXPECT_FALSE(doc.equals("abcdXYefgH"));
    EXPECT_FALSE(doc.equals("Abcdxyefgh"));
    EXPECT_FALSE(doc.equals("abcdXYefg"));
    EXPECT_FALSE(doc.equals(""));
    doc.setText("");
    EXPECT_TRUE(doc.equals(""));
    EXPECT_TRUE(doc.empty());
}

}  // namespace
