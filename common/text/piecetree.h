#pragma once

// The pieces of a document in order, as an AVL tree that is split and joined
// (so that cutting out a range, or putting one back, is O(log n) whatever its
// length). Every node is one piece: a run of at most a bounded number of
// bytes in a buffer that never changes, with its own summary and that of its
// subtree. Internal to the document.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "text/summary.h"

namespace text::detail {

// How many links (a parent's, a tree's) point at a node. A node with more than
// one is shared, by snapshots and undo steps, and is never changed: whoever
// changes it changes a copy (and so the path down to it is copied too). A
// copy starts with one link of its own.
struct Links {
    std::atomic<std::uint32_t> count{1};
    Links() = default;
    Links(const Links&) {}
    Links& operator=(const Links&) { return *this; }
};

struct Node {
    Node* left = nullptr;
    Node* right = nullptr;
    const char* data = nullptr;
    Summary piece;  // of data[0, piece.bytes)
    Summary sub;    // of the subtree
    // The buffer data lies in: two pieces merge only within one buffer.
    std::uint32_t buffer = 0;
    std::int32_t height = 1;
    // The subtree's first byte, and whether all its bytes lie side by side
    // from there (as the leaves of a text just set do): then a walk over a
    // range takes the subtree as one run instead of visiting every leaf.
    const char* first = nullptr;
    bool contiguous = true;
    Links links;
};

// Brings n's subtree summary, first byte and contiguity up to date from its
// children.
inline void refresh(Node* n) {
    const Node* l = n->left;
    const Node* r = n->right;
    n->sub = combine(combine(l ? l->sub : Summary{}, n->piece), r ? r->sub : Summary{});
    n->first = l ? l->first : n->data;
    n->contiguous = (!l || (l->contiguous && l->first + l->sub.bytes == n->data)) &&
                    (!r || (r->contiguous && n->data + n->piece.bytes == r->first));
}

// Holds a link to a tree of nodes (or none: the empty text). Copies share
// the nodes, in O(1); a change to one leaves the others as they were.
class Tree {
public:
    Tree() = default;
    explicit Tree(Node* root) : root_(root) {}
    Tree(Tree&& other) noexcept : root_(std::exchange(other.root_, nullptr)) {}
    Tree& operator=(Tree&& other) noexcept;
    Tree(const Tree& other);
    Tree& operator=(const Tree& other);
    ~Tree();

    const Node* root() const { return root_; }
    Node* release() { return std::exchange(root_, nullptr); }
    bool empty() const { return root_ == nullptr; }
    std::size_t size() const { return root_ ? root_->sub.bytes : 0; }
    const Summary& summary() const;

private:
    Node* root_ = nullptr;
};

// Pieces over data[0, size) of at most `maxPiece` bytes each, balanced.
Tree build(const char* data, std::size_t size, std::uint32_t buffer, std::size_t maxPiece,
           Encoding encoding);

// Bytes [0, offset) and [offset, size()).
std::pair<Tree, Tree> split(Tree tree, std::size_t offset, Encoding encoding);
// `a` then `b`; the pieces that meet are merged when they are adjacent in one
// buffer and fit in `maxPiece` together.
Tree concat(Tree a, Tree b, std::size_t maxPiece);

// Appends the bytes at `data` (whose summary is `added`) to the piece holding
// offset - 1, when that piece belongs to `buffer`, ends at `data` and stays
// within `maxPiece`: the common case of typing. False (and nothing changed)
// otherwise.
bool extendPiece(Tree& tree, std::size_t offset, const char* data, const Summary& added,
                 std::uint32_t buffer, std::size_t maxPiece);

// The edits of a keystroke, in place along one path instead of splitting and
// joining the whole tree. cutWithinPiece takes [offset, offset + length) out
// into `cut` when one piece holds all of it (false, and nothing changed,
// otherwise); insertPiece puts a tree of one node at offset.
bool cutWithinPiece(Tree& tree, std::size_t offset, std::size_t length, Encoding encoding,
                    Tree& cut);
void insertPiece(Tree& tree, std::size_t offset, Tree piece, Encoding encoding);
// Joins the pieces on either side of offset into one when they lie side by
// side in one buffer and fit in `maxPiece`, so that an edit and its undo
// leave the tree as it was. Whether it did.
bool mergeAt(Tree& tree, std::size_t offset, std::size_t maxPiece);

// The prefix [0, offset) as a cursor, and the byte at offset (-1 at the end).
struct Position {
    Cursor before;
    int next = -1;
};
Position positionOf(const Tree& tree, std::size_t offset, Encoding encoding);

// The first byte of the `nth` break (1-based; there must be that many), and
// the byte after it (-1 at the end).
struct BreakAt {
    std::size_t offset = 0;
    int next = -1;
};
BreakAt findBreak(const Tree& tree, std::size_t nth);

// The offset of the byte whose weight covers `character`, or size().
std::size_t findChar(const Tree& tree, std::size_t character, Encoding encoding);

char byteAt(const Tree& tree, std::size_t offset);

// Calls chunk(data, size) for the pieces of [from, to), in order; a subtree
// whose bytes lie side by side comes as one chunk.
template <class F>
void forEachPiece(const Node* n, std::size_t from, std::size_t to, F&& chunk) {
    // The tree is shallow (AVL height), so recursion is safe here.
    while (n != nullptr && from < to) {
        if (n->contiguous) {
            const std::size_t end = to < n->sub.bytes ? to : n->sub.bytes;
            if (from < end) {
                chunk(n->first + from, end - from);
            }
            return;
        }
        const std::size_t left = n->left ? n->left->sub.bytes : 0;
        const std::size_t end = left + n->piece.bytes;
        if (from < left) {
            forEachPiece(n->left, from, to < left ? to : left, chunk);
        }
        if (to > left && from < end) {
            const std::size_t a = from > left ? from - left : 0;
            const std::size_t b = (to < end ? to : end) - left;
            chunk(n->data + a, b - a);
        }
        if (to <= end) {
            return;
        }
        from = from > end ? from - end : 0;
        to -= end;
        n = n->right;
    }
}

// What is wrong with the tree's shape or stored summaries, or "" when
// nothing. With `bytesToo`, every piece's summary is checked against its bytes.
std::string verify(const Tree& tree, std::size_t maxPiece, Encoding encoding, bool bytesToo);

}  // namespace text::detail
