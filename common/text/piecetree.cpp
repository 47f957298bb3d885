#include "text/piecetree.h"

#include <algorithm>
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
    n->sub = combine(combine(sum(n->left), n->piece), sum(n->right));
}

void destroy(Node* n) {
    while (n != nullptr) {
        destroy(n->left);
        Node* right = n->right;
        delete n;
        n = right;
    }
}

Node* rotateLeft(Node* n) {
    Node* r = n->right;
    n->right = r->left;
    update(n);
    r->left = n;
    update(r);
    return r;
}

Node* rotateRight(Node* n) {
    Node* l = n->left;
    n->left = l->right;
    update(n);
    l->right = n;
    update(l);
    return l;
}

Node* attach(Node* l, Node* k, Node* r) {
    k->left = l;
    k->right = r;
    update(k);
    return k;
}

// The join of "Just Join for Parallel Ordered Sets" (Blelloch, Ferizovic,
// Sun), for AVL trees: l, then the single node k, then r.
Node* joinRight(Node* l, Node* k, Node* r) {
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

bool extendNode(Node* n, std::size_t offset, const char* data, std::size_t size,
                std::uint32_t buffer, std::size_t maxPiece, Encoding encoding) {
    const std::size_t lb = bytes(n->left);
    if (offset <= lb) {
        if (!n->left || !extendNode(n->left, offset, data, size, buffer, maxPiece, encoding)) {
            return false;
        }
    } else if (offset <= lb + n->piece.bytes) {
        if (offset != lb + n->piece.bytes || n->buffer != buffer ||
            n->data + n->piece.bytes != data || n->piece.bytes + size > maxPiece) {
            return false;
        }
        n->piece = combine(n->piece, summarize(data, size, encoding));
    } else if (!n->right || !extendNode(n->right, offset - lb - n->piece.bytes, data, size, buffer,
                                        maxPiece, encoding)) {
        return false;
    }
    n->sub = combine(combine(sum(n->left), n->piece), sum(n->right));
    return true;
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
    } else if (bytesToo && !(n->piece == summarize(n->data, n->piece.bytes, encoding))) {
        error = "a piece summary that is not that of its bytes";
    }
}

}  // namespace

Tree& Tree::operator=(Tree&& other) noexcept {
    if (this != &other) {
        destroy(root_);
        root_ = std::exchange(other.root_, nullptr);
    }
    return *this;
}

Tree::~Tree() {
    destroy(root_);
}

const Summary& Tree::summary() const {
    return sum(root_);
}

Tree build(const char* data, std::size_t size, std::uint32_t buffer, std::size_t maxPiece,
           Encoding encoding) {
    if (size == 0) {
        return Tree();
    }
    std::vector<Node*> nodes;
    nodes.reserve(size / maxPiece + 1);
    for (std::size_t at = 0; at < size; at += maxPiece) {
        Node* n = new Node;
        n->data = data + at;
        n->buffer = buffer;
        n->piece = summarize(n->data, std::min(maxPiece, size - at), encoding);
        nodes.push_back(n);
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
    Node* last;
    Node* rest = takeLast(a.release(), last);
    if (x->buffer == y->buffer && x->data + x->piece.bytes == y->data &&
        x->piece.bytes + y->piece.bytes <= maxPiece) {
        Node* first;
        Node* after = takeFirst(b.release(), first);
        last->piece = combine(last->piece, first->piece);
        delete first;
        return Tree(join(rest, last, after));
    }
    return Tree(join(rest, last, b.release()));
}

bool extendPiece(Tree& tree, std::size_t offset, const char* data, std::size_t size,
                 std::uint32_t buffer, std::size_t maxPiece, Encoding encoding) {
    if (offset == 0 || tree.empty()) {
        return false;
    }
    Node* root = tree.release();
    const bool done = extendNode(root, offset, data, size, buffer, maxPiece, encoding);
    tree = Tree(root);
    return done;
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
