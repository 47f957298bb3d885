// The document's state kept without a copy: what a program holds to tell
// later whether there is anything left to save.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document_probe.h"
#include "text/document.h"

namespace {

using text::Document;
using text::EditKind;

constexpr EditKind T = EditKind::Typing;
constexpr EditKind D = EditKind::Deleting;
constexpr EditKind S = EditKind::Single;

TEST(Snapshot, HoldsTheDocumentsBytesWithoutCopyingThem) {
    const auto shared = std::make_shared<const std::string>(std::string(1000, 'q'));
    Document doc(64);
    doc.setText(shared);
    const Document::Snapshot loaded = doc.snapshot();
    ASSERT_EQ(loaded.pieces().size(), 1u);
    // Equal addresses prove the sharing: a copy would hold the same 1000 bytes somewhere else, and
    // a comparison of contents alone would not notice.
    EXPECT_EQ(loaded.pieces()[0].data(), shared->data());
    EXPECT_EQ(loaded.pieces()[0].size(), shared->size());
}

TEST(Snapshot, KeepsItsBytesThroughEditsANewTextAndTheDocumentsEnd) {
    auto doc = std::make_unique<Document>(4);
    doc->setText(std::string("first line\r\nsecond"));
    doc->replace(5, 0, "ly", T);
    // The text is now 20000 bytes of P followed by "firstly line" and the second line, so the
    // snapshot spans both bytes that were set and bytes that were inserted.
    doc->replace(0, 0, std::string(20000, 'P'), S);
    const std::string want = doc->text();
    const Document::Snapshot saved = doc->snapshot();
    doc->replace(3, 30, "", D);
    doc->convertToUtf8();
    // A lone E9 byte is not valid UTF-8, so the conversion that follows has characters to rewrite
    // while the snapshot still holds the earlier text.
    doc->setText(std::string("\xE9t\xE9"));
    doc->convertToUtf8();
    EXPECT_EQ(saved.text(), want);
    doc.reset();
    EXPECT_EQ(saved.size(), want.size());
    EXPECT_EQ(saved.text(), want);
    EXPECT_TRUE(saved.equals(want));
}

// Snapshots share the tree's nodes with the document and with the undo
// steps, which hold what edits took out: whoever changes a shared node must
// change a copy, and the last one to let go of a node frees it.
TEST(Snapshot, EachStateKeptWhileTheSharedTreeIsEditedUndoneAndRedone) {
    auto doc = std::make_unique<Document>(3);
    doc->setText(std::string("one\ntwo\r\nthree\rfour five six seven"));
    std::vector<std::pair<Document::Snapshot, std::string>> kept;
    for (int i = 0; i < 40; ++i) {
        // The modulus is size + 1, so an edit may also fall at the very end. From 34 bytes, round
        // 0 inserts a line end at 0 (36), round 1 replaces one byte at 7 by two (37), and round 2
        // takes four out at 14 (33).
        const std::size_t at = (i * 7) % (doc->size() + 1);
        if (i % 3 == 2) {
            doc->replace(at, 4, "", D);
        } else {
            doc->replace(at, i % 2, i % 4 == 0 ? "\r\n" : "ab", i % 5 == 0 ? S : T);
        }
        // Odd rounds keep the whole document, even rounds a part of it, each beside an independent
        // string made at the same moment. Round 39 is odd, so the last entry is a whole state.
        kept.emplace_back(i % 2 ? doc->snapshot() : doc->snapshot(1, doc->size() - 1),
                          i % 2 ? doc->text() : doc->slice(1, doc->size() - 1));
    }
    while (doc->canUndo()) {
        doc->undo();
    }
    ASSERT_EQ(text::DocumentProbe::verify(*doc), "");
    for (int i = 0; i < 20 && doc->canRedo(); ++i) {
        doc->redo();
    }
    // An edit made after at most 20 redone steps, so the tree changes again from a state in the
    // middle of its history.
    doc->replace(2, 5, "xyz", S);
    ASSERT_EQ(text::DocumentProbe::verify(*doc), "");
    const std::string now = doc->text();
    for (const auto& [snapshot, bytes] : kept) {
        EXPECT_EQ(snapshot.text(), bytes);
    }
    // The expected answer is worked out from the bytes, so this holds whether or not the edits led
    // back to the last kept state.
    EXPECT_EQ(doc->isExactly(kept.back().first), kept.back().second == now);
    // Only the snapshots are left to hold the old nodes.
    doc.reset();
    // Letting the 20 oldest go first must not free nodes that the 20 later ones still share.
    kept.erase(kept.begin(), kept.begin() + 20);
    for (const auto& [snapshot, bytes] : kept) {
        EXPECT_EQ(snapshot.text(), bytes);
    }
}

// Each row: the edit made, then whether the document is exactly the bytes as
// set and exactly those after the first edit.
struct StateCase {
    const char* what;
    void (*step)(Document&);
    bool asSet;
    bool afterFirst;
};

// The rows run in order on one document, each starting from what the row before left, so moving or
// adding one changes the answers of those after it.
const StateCase kStateCases[] = {
    {"typed", [](Document& d) { d.replace(3, 0, "x", T); }, false, true},
    {"undone", [](Document& d) { d.undo(); }, true, false},
    {"redone", [](Document& d) { d.redo(); }, false, true},
    {"deleted again", [](Document& d) { d.replace(3, 1, "", D); }, true, false},
    {"same size, one byte other", [](Document& d) { d.replace(0, 1, "L", S); }, false, false},
    {"undone twice",
     [](Document& d) {
         // The first undo brings back the small l, the second the x that was deleted, which is the
         // state after the first edit.
         d.undo();
         d.undo();
     },
     false, true},
    {"a new text of the same bytes",
     [](Document& d) { d.setText(std::string("linxe one\r\nline two")); }, false, true},
};

TEST(Snapshot, IsExactlyTellsWhetherTheDocumentStillHoldsItsBytes) {
    Document doc(4);
    doc.setText(std::string("line one\r\nline two"));
    const Document::Snapshot asSet = doc.snapshot();
    Document::Snapshot afterFirst;
    for (const StateCase& c : kStateCases) {
        c.step(doc);
        // The snapshot is taken before the checks below, so the first row already compares against
        // it. The address test works because c refers to the table's own row.
        if (&c == &kStateCases[0]) {
            afterFirst = doc.snapshot();
        }
        EXPECT_EQ(doc.isExactly(asSet), c.asSet) << c.what;
        EXPECT_EQ(doc.isExactly(afterFirst), c.afterFirst) << c.what;
    }
}

TEST(Snapshot, OfAnotherDocumentIsComparedByItsBytes) {
    Document a;
    Document b;
    a.setText(std::string("abc"));
    b.setText(std::string("abd"));
    EXPECT_FALSE(b.isExactly(a.snapshot()));
    EXPECT_FALSE(a.isExactly(b.snapshot()));
    // Both documents now hold "abc" without ever having shared a text, so only a comparison of
    // bytes can find them equal.
    b.replace(2, 1, "c", S);
    EXPECT_TRUE(b.isExactly(a.snapshot()));
}

TEST(Snapshot, OfBytesFromNoDocument) {
    const auto bytes = std::make_shared<const std::string>("a\r\nb");
    const Document::Snapshot held(bytes);
    EXPECT_TRUE(held.equals("a\r\nb"));
    // One wrong byte at equal length, then a correct but shorter beginning: both the contents and
    // the size have to match.
    EXPECT_FALSE(held.equals("a\r\nB"));
    EXPECT_FALSE(held.equals("a\r\n"));
    EXPECT_EQ(held.text(), "a\r\nb");
    EXPECT_TRUE(Document::Snapshot().equals(""));
    EXPECT_TRUE(Document::Snapshot(text::SharedBytes()).empty());

    Document doc;
    EXPECT_TRUE(doc.isExactly(Document::Snapshot()));
    EXPECT_FALSE(doc.isExactly(held));
    doc.setText(std::string("a\r\nb"));
    EXPECT_TRUE(doc.isExactly(held));
    EXPECT_FALSE(doc.isExactly(Document::Snapshot()));
}

}  // namespace
