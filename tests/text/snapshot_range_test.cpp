// A snapshot of part of the document: what the primary selection holds, taken
// at every selecting key, so it must cost the part and not the whole text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "text/document.h"

namespace {

using text::Document;
using text::EditKind;

// A document of small leaves, edited in many places so that it holds many
// pieces from both buffers.
std::unique_ptr<Document> scattered(std::string& bytes) {
    auto doc = std::make_unique<Document>(16);
    bytes.clear();
    for (int i = 0; i < 400; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
    }
    doc->setText(std::string(bytes));
    for (std::size_t at = 7; at < bytes.size(); at += 97) {
        doc->replace(at, 1, "\xC3\xA9", EditKind::Single);
        bytes.replace(at, 1, "\xC3\xA9");
    }
    return doc;
}

TEST(SnapshotOfARange, HoldsOnlyThePiecesOfTheRange) {
    std::string bytes;
    auto doc = scattered(bytes);
    // Untouched, a text's leaves lie side by side: any range of it is one
    // piece, however many leaves it spans.
    Document fresh(16);
    fresh.setText(std::string(bytes));
    EXPECT_EQ(fresh.snapshot(5, bytes.size() - 5).pieces().size(), 1u);

    const Document::Snapshot whole = doc->snapshot();
    const Document::Snapshot part = doc->snapshot(1000, 1100);
    EXPECT_GT(whole.pieces().size(), 50u);
    // 100 bytes over leaves of 16 and one edit: a handful of pieces at most.
    EXPECT_LE(part.pieces().size(), 10u);
    std::size_t held = 0;
    for (std::string_view piece : part.pieces()) {
        EXPECT_FALSE(piece.empty());
        held += piece.size();
    }
    EXPECT_EQ(held, 100u);
    EXPECT_EQ(part.text(), bytes.substr(1000, 100));

    // It keeps its bytes through edits of that range, undo, and the
    // document's end.
    const std::string want = bytes.substr(1000, 100);
    doc->replace(1010, 50, "x", EditKind::Typing);
    doc->undo();
    doc->redo();
    doc.reset();
    EXPECT_EQ(part.text(), want);
    EXPECT_TRUE(part.equals(want));
}

TEST(SnapshotOfARange, ClampsToTheTextAndComparesByItsBytes) {
    std::string bytes;
    auto doc = scattered(bytes);
    const std::size_t size = bytes.size();
    struct Case {
        std::size_t from, to;
        std::size_t wantFrom, wantTo;
    };
    const Case cases[] = {
        {0, 0, 0, 0},                           // nothing
        {5, 5, 5, 5},                           // nothing, inside
        {0, size, 0, size},                     // everything
        {size - 3, size + 50, size - 3, size},  // past the end
        {size + 10, size + 20, size, size},     // wholly past it
        {40, 20, 40, 40},                       // reversed: nothing
        {7, 9, 7, 9},                           // the two bytes of one edit
        {15, 17, 15, 17},                       // a CR LF
    };
    for (const Case& c : cases) {
        const Document::Snapshot part = doc->snapshot(c.from, c.to);
        const std::string want = bytes.substr(c.wantFrom, c.wantTo - c.wantFrom);
        EXPECT_EQ(part.text(), want) << c.from << ".." << c.to;
        EXPECT_EQ(part.size(), want.size()) << c.from << ".." << c.to;
        // Only the whole text is the document's, however the state is named.
        EXPECT_EQ(doc->isExactly(part), want == bytes) << c.from << ".." << c.to;
    }
    // A part whose bytes are those of another document's whole text.
    Document other;
    other.setText(bytes.substr(0, 20));
    EXPECT_TRUE(other.isExactly(doc->snapshot(0, 20)));
    other.replace(3, 1, "Q", EditKind::Typing);
    EXPECT_FALSE(other.isExactly(doc->snapshot(0, 20)));
}

}  // namespace
