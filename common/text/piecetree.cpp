#include "text/piecetree.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace text::detail {

namespace {

const Summary kNothing{};

inline int height(const Node* n) {
    return n ? n->height : 0;
}
inline const Summary& sum(const Node* n) {
    return n ? n->sub : kNothing;
}
inline std::size_t bytes(const Node* n) {
    return n ? n->sub.bytes : 0;
}

inline void update(Node* n) {
    n->height = 1 + std::max(height(n->left), height(n->right));
    refresh(n);
}

void link(Node* n) {
    if (n != nullptr) {
        n->links.count.fetch_add(1, std::memory_order_relaxed);
    }
}

// Drops one link to n, and n with it when that was the last.
void unlink(Node* n) {
    while (n != nullptr && n->links.count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        unlink(n->left);
        Node* right = n->right;
        delete n;
        n = right;
    }
}

// Takes the caller's link to n and gives back a node with the same contents
// that only the caller links to, free to change: n itself when it was not
// shared, else a copy that shares n's children.
Node* own(Node* n) {
    if (n == nullptr || n->links.count.load(std::memory_order_acquire) == 1) {
        return n;
    }
    Node* copy = new Node(*n);
    link(copy->left);
    link(copy->right);
    unlink(n);
    return copy;
}

// Every function below that takes a Node* takes the caller's link to it
// (and owns it before changing it), and what it returns holds the link.

Node* rotateLeft(Node* n) {
    n = own(n);
    Node* r = own(n->right);
    n->right = r->left;
    update(n);
    r->left = n;
    update(r);
    return r;
}

Node* rotateRight(Node* n) {
    n = own(n);
    Node* l = own(n->left);
    n->left = l->right;
    update(n);
    l->right = n;
    update(l);
    return l;
}

Node* attach(Node* l, Node* k, Node* r) {
    k = own(k);
    k->left = l;
    k->right = r;
    update(k);
    return k;
}

// The join of "Just Join for Parallel Ordered Sets" (Blelloch, Ferizovic,
// Sun), for AVL trees: l, then the single node k, then r.
Node* joinRight(Node* l, Node* k, Node* r) {
    l = own(l);
    Node* c = l->right;
    if (height(c) <= height(r) + 1) {
        Node* t = attach(c, k, r);
        if (height(t) <= height(l->left) + 1) {
            l->right = t;
            update(l);
            return l;
        }
        l->right = rotateRight(t);
        update(l);
        return rotateLeft(l);
    }
    Node* t = joinRight(c, k, r);
    l->right = t;
    update(l);
    return height(t) <= height(l->left) + 1 ? l : rotateLeft(l);
}

Node* joinLeft(Node* l, Node* k, Node* r) {
    r = own(r);
    Node* c = r->left;
    if (height(c) <= height(l) + 1) {
        Node* t = attach(l, k, c);
        if (height(t) <= height(r->right) + 1) {
            r->left = t;
            update(r);
            return r;
        }
        r->left = rotateLeft(t);
        update(r);
        return rotateRight(r);
    }
    Node* t = joinLeft(l, k, c);
    r->left = t;
    update(r);
    return height(t) <= height(r->right) + 1 ? r : rotateRight(r);
}

Node* join(Node* l, Node* k, Node* r) {
    if (height(l) > height(r) + 1) {
        return joinRight(l, k, r);
    }
    if (height(r) > height(l) + 1) {
        return joinLeft(l, k, r);
    }
    return attach(l, k, r);
}

// Takes the last node out of t (not empty); returns the rest.
Node* takeLast(Node* t, Node*& last) {
    t = own(t);
    if (t->right == nullptr) {
        last = t;
        Node* rest = t->left;
        t->left = nullptr;
        return rest;
    }
    Node* rest = takeLast(t->right, last);
    return join(t->left, t, rest);
}

Node* takeFirst(Node* t, Node*& first) {
    t = own(t);
    if (t->left == nullptr) {
        first = t;
        Node* rest = t->right;
        t->right = nullptr;
        return rest;
    }
    Node* rest = takeFirst(t->left, first);
    return join(rest, t, t->right);
}

void splitNode(Node* t, std::size_t offset, Encoding encoding, Node*& l, Node*& r) {
    if (t == nullptr) {
        l = r = nullptr;
        return;
    }
    t = own(t);
    Node* tl = t->left;
    Node* tr = t->right;
    const std::size_t lb = bytes(tl);
    if (offset < lb) {
        Node* b;
        splitNode(tl, offset, encoding, l, b);
        r = join(b, t, tr);
        return;
    }
    offset -= lb;
    const std::size_t len = t->piece.bytes;
    if (offset == 0) {
        l = tl;
        r = join(nullptr, t, tr);
        return;
    }
    if (offset < len) {
        Node* n = new Node;
        n->data = t->data + offset;
        n->buffer = t->buffer;
        n->piece = summarize(n->data, len - offset, encoding);
        t->piece = summarize(t->data, offset, encoding);
        l = join(tl, t, nullptr);
        r = join(nullptr, n, tr);
        return;
    }
    if (offset == len) {
        l = join(tl, t, nullptr);
        r = tr;
        return;
    }
    Node* a;
    splitNode(tr, offset - len, encoding, a, r);
    l = join(tl, t, a);
}

Node* buildRange(std::vector<Node*>& nodes, std::size_t from, std::size_t to) {
    if (from == to) {
        return nullptr;
    }
    const std::size_t mid = from + (to - from) / 2;
    return attach(buildRange(nodes, from, mid), nodes[mid], buildRange(nodes, mid + 1, to));
}

const Node* lastOf(const Node* n) {
    while (n->right) {
        n = n->right;
    }
    return n;
}

const Node* firstOf(const Node* n) {
    while (n->left) {
        n = n->left;
    }
    return n;
}

// The AVL step back to balance at n, whose subtrees are balanced and differ
// in height by at most two.
Node* rebalance(Node* n) {
    n = own(n);
    update(n);
    const int balance = height(n->left) - height(n->right);
    if (balance > 1) {
        if (height(n->left->left) < height(n->left->right)) {
            n->left = rotateLeft(n->left);
        }
        return rotateRight(n);
    }
    if (balance < -1) {
        if (height(n->right->right) < height(n->right->left)) {
            n->right = rotateRight(n->right);
        }
        return rotateLeft(n);
    }
    return n;
}

// The node whose piece holds `offset` (before the end), and where in it.
const Node* pieceAt(const Node* n, std::size_t offset, std::size_t* within = nullptr) {
    while (true) {
        const std::size_t lb = bytes(n->left);
        if (offset < lb) {
            n = n->left;
        } else if (offset - lb < n->piece.bytes) {
            if (within != nullptr) {
                *within = offset - lb;
            }
            return n;
        } else {
            offset -= lb + n->piece.bytes;
            n = n->right;
        }
    }
}

// Puts the lone node k at `offset`, which no piece straddles.
Node* insertAt(Node* n, std::size_t offset, Node* k) {
    if (n == nullptr) {
        return k;
    }
    n = own(n);
    const std::size_t lb = bytes(n->left);
    if (offset <= lb) {
        n->left = insertAt(n->left, offset, k);
    } else {
        n->right = insertAt(n->right, offset - lb - n->piece.bytes, k);
    }
    return rebalance(n);
}

// Takes out the node whose piece holds `offset`.
Node* removeAt(Node* n, std::size_t offset, Node*& removed) {
    n = own(n);
    const std::size_t lb = bytes(n->left);
    if (offset < lb) {
        n->left = removeAt(n->left, offset, removed);
        return rebalance(n);
    }
    if (offset - lb >= n->piece.bytes) {
        n->right = removeAt(n->right, offset - lb - n->piece.bytes, removed);
        return rebalance(n);
    }
    removed = n;
    Node* l = std::exchange(n->left, nullptr);
    Node* r = std::exchange(n->right, nullptr);
    update(n);
    if (r == nullptr || l == nullptr) {
        return r ? r : l;
    }
    Node* first;
    Node* rest = takeFirst(r, first);
    first->left = l;
    first->right = rest;
    return rebalance(first);
}

// Calls change(node, offset in its piece) on the node holding `offset`, and
// brings the subtree summaries on the way back up to date.
template <class F>
Node* changePiece(Node* n, std::size_t offset, F&& change) {
    n = own(n);
    const std::size_t lb = bytes(n->left);
    if (offset < lb) {
        n->left = changePiece(n->left, offset, change);
    } else if (offset - lb < n->piece.bytes) {
        change(n, offset - lb);
    } else {
        n->right = changePiece(n->right, offset - lb - n->piece.bytes, change);
    }
    refresh(n);
    return n;
}

// What is left of a piece (summary `whole`, bytes at data) once a run at its
// back, or at its front, with summary `dropped` is taken away. A run with no
// line end in it leaves every line but the one it touches as it was, so the
// summary follows from the whole one; otherwise the rest is scanned.
Summary keepFront(const Summary& whole, const char* data, const Summary& dropped,
                  Encoding encoding) {
    const std::size_t kept = whole.bytes - dropped.bytes;
    if (dropped.breaks != 0) {
        return summarize(data, kept, encoding);
    }
    Summary s = whole;
    s.bytes = kept;
    s.chars = whole.chars - dropped.chars;
    s.lastCr = data[kept - 1] == '\r';
    if (whole.breaks == 0) {
        s.prefix = s.suffix = s.chars;
    } else {
        s.suffix = whole.suffix - dropped.chars;
    }
    return s;
}

Summary keepBack(const Summary& whole, const char* data, const Summary& dropped,
                 Encoding encoding) {
    const char* rest = data + dropped.bytes;
    const std::size_t kept = whole.bytes - dropped.bytes;
    if (dropped.breaks != 0) {
        return summarize(rest, kept, encoding);
    }
    Summary s = whole;
    s.bytes = kept;
    s.chars = whole.chars - dropped.chars;
    s.firstLf = rest[0] == '\n';
    if (whole.breaks == 0) {
        s.prefix = s.suffix = s.chars;
    } else {
        s.prefix = whole.prefix - dropped.chars;
    }
    return s;
}

Node* newNode(const char* data, std::uint32_t buffer, const Summary& piece) {
    Node* n = new Node;
    n->data = data;
    n->buffer = buffer;
    n->piece = piece;
    n->sub = piece;
    n->first = data;
    return n;
}

// Cuts the piece p at `at` (inside it): p keeps the front, and the back is
// returned as a new node. The shorter side is scanned and the other follows
// from p's summary when it can.
Node* splitPiece(Node* p, std::size_t at, Encoding encoding) {
    const std::size_t len = p->piece.bytes;
    Summary front;
    Summary back;
    if (at <= len - at) {
        front = summarize(p->data, at, encoding);
        back = keepBack(p->piece, p->data, front, encoding);
    } else {
        back = summarize(p->data + at, len - at, encoding);
        front = keepFront(p->piece, p->data, back, encoding);
    }
    p->piece = front;
    return newNode(p->data + at, p->buffer, back);
}

bool runKept(const Node* n) {
    Node fresh = *n;
    refresh(&fresh);
    return fresh.first == n->first && fresh.contiguous == n->contiguous;
}

void check(const Node* n, std::size_t maxPiece, Encoding encoding, bool bytesToo,
           std::string& error) {
    if (n == nullptr || !error.empty()) {
        return;
    }
    check(n->left, maxPiece, encoding, bytesToo, error);
    check(n->right, maxPiece, encoding, bytesToo, error);
    if (!error.empty()) {
        return;
    }
    if (n->piece.bytes == 0 || n->piece.bytes > maxPiece) {
        error = "a piece of " + std::to_string(n->piece.bytes) + " bytes";
    } else if (n->height != 1 + std::max(height(n->left), height(n->right))) {
        error = "a wrong height";
    } else if (std::abs(height(n->left) - height(n->right)) > 1) {
        error = "an unbalanced node";
    } else if (!(n->sub == combine(combine(sum(n->left), n->piece), sum(n->right)))) {
        error = "a subtree summary that is not the sum of its parts";
    } else if (!runKept(n)) {
        error = "a subtree's first byte or contiguity that is not that of its parts";
    } else if (bytesToo && !(n->piece == summarize(n->data, n->piece.bytes, encoding))) {
        error = "a piece summary that is not that of its bytes";
    }
}

}  // namespace

Tree& Tree::operator=(Tree&& other) noexcept {
    if (this != &other) {
        unlink(root_);
        root_ = std::exchange(other.root_, nullptr);
    }
    return *this;
}

Tree::Tree(const Tree& other) : root_(other.root_) {
    link(root_);
}

Tree& Tree::operator=(const Tree& other) {
    link(other.root_);
    unlink(root_);
    root_ = other.root_;
    return *this;
}

Tree::~Tree() {
    unlink(root_);
}

const Summary& Tree::summary() const {
    return sum(root_);
}

Tree build(const char* data, std::size_t size, std::uint32_t buffer, std::size_t maxPiece,
           Encoding encoding) {
    if (size == 0) {
        return Tree();
    }
    const std::size_t count = (size + maxPiece - 1) / maxPiece;
    std::vector<Node*> nodes(count, nullptr);
    auto make = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t at = i * maxPiece;
            Node* n = new Node;
            n->data = data + at;
            n->buffer = buffer;
            n->piece = summarize(n->data, std::min(maxPiece, size - at), encoding);
            nodes[i] = n;
        }
    };
    // Summing up a gigabyte takes a third of a second on one core; the
    // leaves are independent, so a big text is summed on a few at once.
    constexpr std::size_t kPart = std::size_t{64} * 1024 * 1024;
    const std::size_t parts = std::clamp<std::size_t>(size / kPart, 1, 4);
    const std::size_t step = (count + parts - 1) / parts;
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> failed(parts);
    auto part = [&](std::size_t p) {
        try {
            make(std::min(count, p * step), std::min(count, (p + 1) * step));
        } catch (...) {
            failed[p] = std::current_exception();
        }
    };
    std::size_t done = 1;
    for (; done < parts; ++done) {
        try {
            workers.emplace_back(part, done);
        } catch (const std::system_error&) {
            break;  // no more threads: this one does the rest
        }
    }
    for (std::size_t p = done; p < parts; ++p) {
        part(p);
    }
    part(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::exception_ptr& error : failed) {
        if (error) {
            for (Node* n : nodes) {
                delete n;
            }
            std::rethrow_exception(error);
        }
    }
    return Tree(buildRange(nodes, 0, nodes.size()));
}

std::pair<Tree, Tree> split(Tree tree, std::size_t offset, Encoding encoding) {
    if (offset == 0) {
        return {Tree(), std::move(tree)};
    }
    if (offset >= tree.size()) {
        return {std::move(tree), Tree()};
    }
    Node* l;
    Node* r;
    splitNode(tree.release(), offset, encoding, l, r);
    return {Tree(l), Tree(r)};
}

Tree concat(Tree a, Tree b, std::size_t maxPiece) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    const Node* x = lastOf(a.root());
    const Node* y = firstOf(b.root());
    const bool merge = x->buffer == y->buffer && x->data + x->piece.bytes == y->data &&
                       x->piece.bytes + y->piece.bytes <= maxPiece;
    Node* last;
    Node* rest = takeLast(a.release(), last);
    if (merge) {
        Node* first;
        Node* after = takeFirst(b.release(), first);
        last->piece = combine(last->piece, first->piece);
        unlink(first);
        return Tree(join(rest, last, after));
    }
    return Tree(join(rest, last, b.release()));
}

bool extendPiece(Tree& tree, std::size_t offset, const char* data, const Summary& added,
                 std::uint32_t buffer, std::size_t maxPiece) {
    if (offset == 0 || offset > tree.size()) {
        return false;
    }
    // Typing comes here at every key: one walk down, remembering the way, and
    // the summaries brought up to date on it in place unless a node on it is
    // shared (then the path is copied).
    constexpr int kDeepest = 96;  // an AVL tree in memory is never half as deep
    Node* path[kDeepest];
    int depth = 0;
    bool shared = false;
    Node* root = tree.release();
    Node* n = root;
    std::size_t at = offset - 1;
    while (true) {
        shared = shared || n->links.count.load(std::memory_order_acquire) != 1;
        if (depth < kDeepest) {
            path[depth++] = n;
        } else {
            shared = true;
        }
        const std::size_t lb = bytes(n->left);
        if (at < lb) {
            n = n->left;
        } else if (at - lb < n->piece.bytes) {
            at -= lb;
            break;
        } else {
            at -= lb + n->piece.bytes;
            n = n->right;
        }
    }
    const bool fits = at + 1 == n->piece.bytes && n->buffer == buffer &&
                      n->data + n->piece.bytes == data && n->piece.bytes + added.bytes <= maxPiece;
    if (fits && !shared) {
        n->piece = combine(n->piece, added);
        while (depth > 0) {
            refresh(path[--depth]);
        }
    } else if (fits) {
        root = changePiece(root, offset - 1,
                           [&](Node* p, std::size_t) { p->piece = combine(p->piece, added); });
    }
    tree = Tree(root);
    return fits;
}

bool cutWithinPiece(Tree& tree, std::size_t offset, std::size_t length, Encoding encoding,
                    Tree& cut) {
    if (length == 0 || offset >= tree.size()) {
        return false;
    }
    std::size_t at = 0;
    const Node* n = pieceAt(tree.root(), offset, &at);
    const std::size_t len = n->piece.bytes;
    if (at + length > len) {
        return false;
    }
    Node* root = tree.release();
    if (length == len) {
        Node* removed = nullptr;
        root = removeAt(root, offset, removed);
        tree = Tree(root);
        cut = Tree(removed);
        return true;
    }
    const Summary held = summarize(n->data + at, length, encoding);
    Node* cutNode = newNode(n->data + at, n->buffer, held);
    Node* tail = nullptr;
    root = changePiece(root, offset, [&](Node* p, std::size_t) {
        if (at == 0) {
            p->piece = keepBack(p->piece, p->data, held, encoding);
            p->data += length;
        } else if (at + length == len) {
            p->piece = keepFront(p->piece, p->data, held, encoding);
        } else {
            // The front, the cut and the back: scan the shorter end and the
            // cut, and the other end follows from them when it can.
            const std::size_t backBytes = len - at - length;
            Summary front;
            Summary back;
            if (at <= backBytes) {
                front = summarize(p->data, at, encoding);
                back = keepBack(p->piece, p->data, combine(front, held), encoding);
            } else {
                back = summarize(p->data + at + length, backBytes, encoding);
                front = keepFront(p->piece, p->data, combine(held, back), encoding);
            }
            p->piece = front;
            tail = newNode(p->data + at + length, p->buffer, back);
        }
    });
    if (tail != nullptr) {
        root = insertAt(root, offset, tail);
    }
    tree = Tree(root);
    cut = Tree(cutNode);
    return true;
}

bool mergeAt(Tree& tree, std::size_t offset, std::size_t maxPiece) {
    if (offset == 0 || offset >= tree.size()) {
        return false;
    }
    const Node* before = pieceAt(tree.root(), offset - 1);
    const Node* after = pieceAt(tree.root(), offset);
    if (before == after || before->buffer != after->buffer ||
        before->data + before->piece.bytes != after->data ||
        before->piece.bytes + after->piece.bytes > maxPiece) {
        return false;
    }
    const Summary merged = combine(before->piece, after->piece);
    Node* removed = nullptr;
    Node* root = removeAt(tree.release(), offset, removed);
    unlink(removed);
    root = changePiece(root, offset - 1, [&](Node* p, std::size_t) { p->piece = merged; });
    tree = Tree(root);
    return true;
}

void insertPiece(Tree& tree, std::size_t offset, Tree piece, Encoding encoding) {
    Node* k = piece.release();
    Node* root = tree.release();
    std::size_t within = 0;
    if (offset > 0 && offset < bytes(root)) {
        pieceAt(root, offset, &within);
    }
    if (within > 0) {
        Node* tail = nullptr;
        root = changePiece(root, offset,
                           [&](Node* p, std::size_t at) { tail = splitPiece(p, at, encoding); });
        root = insertAt(root, offset, tail);
    }
    // Joined in where the two halves meet, the new piece sits near the top of
    // the tree, so that typing into it next touches a short path.
    Node* l;
    Node* r;
    splitNode(root, offset, encoding, l, r);
    tree = Tree(join(l, k, r));
}

Position positionOf(const Tree& tree, std::size_t offset, Encoding encoding) {
    Position at;
    const Node* n = tree.root();
    while (n != nullptr) {
        const Summary& left = sum(n->left);
        if (offset < left.bytes) {
            n = n->left;
            continue;
        }
        at.before.add(left);
        offset -= left.bytes;
        if (offset < n->piece.bytes) {
            advance(at.before, n->data, offset, encoding);
            at.next = static_cast<unsigned char>(n->data[offset]);
            return at;
        }
        at.before.add(n->piece);
        offset -= n->piece.bytes;
        n = n->right;
    }
    return at;
}

BreakAt findBreak(const Tree& tree, std::size_t nth) {
    Cursor at;
    const Node* n = tree.root();
    while (n != nullptr) {
        const Summary& left = sum(n->left);
        if (at.breaks + at.breaksOf(left) >= nth) {
            n = n->left;
            continue;
        }
        at.add(left);
        if (at.breaks + at.breaksOf(n->piece) >= nth) {
            const std::size_t i = findBreak(at, n->data, n->piece.bytes, nth);
            BreakAt b{at.bytes, -1};
            if (i + 1 < n->piece.bytes) {
                b.next = static_cast<unsigned char>(n->data[i + 1]);
            } else if (b.offset + 1 < tree.size()) {
                b.next = static_cast<unsigned char>(byteAt(tree, b.offset + 1));
            }
            return b;
        }
        at.add(n->piece);
        n = n->right;
    }
    return {tree.size(), -1};
}

std::size_t findChar(const Tree& tree, std::size_t character, Encoding encoding) {
    Cursor at;
    const Node* n = tree.root();
    while (n != nullptr) {
        const Summary& left = sum(n->left);
        if (at.chars + at.charsOf(left) > character) {
            n = n->left;
            continue;
        }
        at.add(left);
        if (at.chars + at.charsOf(n->piece) > character) {
            findChar(at, n->data, n->piece.bytes, character, encoding);
            return at.bytes;
        }
        at.add(n->piece);
        n = n->right;
    }
    return tree.size();
}

char byteAt(const Tree& tree, std::size_t offset) {
    const Node* n = tree.root();
    while (n != nullptr) {
        const std::size_t left = bytes(n->left);
        if (offset < left) {
            n = n->left;
            continue;
        }
        offset -= left;
        if (offset < n->piece.bytes) {
            return n->data[offset];
        }
        offset -= n->piece.bytes;
        n = n->right;
    }
    return '\0';
}

std::string verify(const Tree& tree, std::size_t maxPiece, Encoding encoding, bool bytesToo) {
    std::string error;
    check(tree.root(), maxPiece, encoding, bytesToo, error);
    return error;
}

}  // namespace text::detail
