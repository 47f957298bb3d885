/*
 * Finds lines and rows by walking down from the root, stepping over the sums kept for the subtrees
 * to the left. A range is edited in replace: split cuts the tree at both ends of the range,
 * destroy frees the middle, and join puts the new run and the remainder back, fusing neighbours of
 * equal count. Nodes are created in make and freed in destroy, which keep runs_ in step.
 */
#include "toolkit/rowcounts.h"

#include <algorithm>

namespace toolkit {

// A run doesn't record where it starts: that is the sum of the lines before it, so edits further
// up need no renumbering.
struct RowCounts::Node {
    Node* left = nullptr;
    Node* right = nullptr;
    std::size_t lines = 0;  // of this run
    int rows = 1;           // of each of its lines
    std::uint32_t priority = 0;
    std::size_t subLines = 0;  // of the subtree
    long subRows = 0;
};

namespace {

using Node = RowCounts::Node;

std::size_t linesIn(const Node* n) {
    return n ? n->subLines : 0;
}

long rowsIn(const Node* n) {
    return n ? n->subRows : 0;
}

long runRows(const Node* n) {
    return static_cast<long>(n->lines) * n->rows;
}

// Trusts the children's stored sums instead of descending, so after a change nodes must be updated
// from the bottom up.
void update(Node* n) {
    n->subLines = linesIn(n->left) + n->lines + linesIn(n->right);
    n->subRows = rowsIn(n->left) + runRows(n) + rowsIn(n->right);
}

}  // namespace

RowCounts::~RowCounts() {
    destroy(root_);
}

// Leaves the caller's pointer dangling, so root_ must be overwritten afterwards, as reset does.
void RowCounts::destroy(Node* t) {
    // A treap's depth is logarithmic in its size with overwhelming odds.
    if (t != nullptr) {
        destroy(t->left);
        destroy(t->right);
        delete t;
        --runs_;
    }
}

// The seed must not be zero, from which xorshift yields only zeros; from a nonzero start it never
// gets there.
RowCounts::Node* RowCounts::make(std::size_t lines, int rows) {
    // xorshift: the shape needs only priorities that look random.
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    Node* n = new Node;
    n->lines = lines;
    n->rows = rows;
    n->priority = seed_;
    update(n);
    ++runs_;
    return n;
}

// The lines of a must all come before those of b, as nothing but tree order gives a position. The
// higher priority stays on top, b on a tie, and the sums are redone once the child has changed.
RowCounts::Node* RowCounts::merge(Node* a, Node* b) {
    if (a == nullptr) {
        return b;
    }
    if (b == nullptr) {
        return a;
    }
    if (a->priority > b->priority) {
        a->right = merge(a->right, b);
        update(a);
        return a;
    }
    b->left = merge(a, b->left);
    update(b);
    return b;
}

namespace {

// At a boundary between runs: no node is made, so the heap order holds.
void splitAtBoundary(Node* t, std::size_t lines, Node*& a, Node*& b) {
    if (t == nullptr) {
        a = b = nullptr;
        return;
    }
    const std::size_t left = linesIn(t->left);
    // At lines == left the whole left subtree goes to a and this node to b. The child is passed by
    // value and its slot by reference, so the slot can receive what remains under t.
    if (lines < left + t->lines) {
        splitAtBoundary(t->left, lines, a, t->left);
        update(t);
        b = t;
    } else {
        splitAtBoundary(t->right, lines - left - t->lines, t->right, b);
        update(t);
        a = t;
    }
}

}  // namespace

void RowCounts::split(Node* t, std::size_t lines, Node*& a, Node*& b) {
    // The run that holds the line, and where it starts.
    std::size_t k = lines;
    // Staying equal to lines means there is nothing to cut: the line begins a run or lies past the
    // end.
    std::size_t start = lines;
    std::size_t length = 0;
    for (const Node* n = t; n != nullptr;) {
        const std::size_t left = linesIn(n->left);
        if (k < left) {
            n = n->left;
        } else if (k < left + n->lines) {
            start = lines - (k - left);
            length = n->lines;
            break;
        } else {
            k -= left + n->lines;
            n = n->right;
        }
    }
    if (start == lines) {
        splitAtBoundary(t, lines, a, b);
        return;
    }
    // Inside a run: it is taken out whole, cut in two, and each half merged
    // back with a priority of its own.
    Node* rest = nullptr;
    Node* run = nullptr;
    splitAtBoundary(t, start, a, rest);
    splitAtBoundary(rest, length, run, b);
    Node* tail = make(start + length - lines, run->rows);
    run->lines = lines - start;
    update(run);
    a = merge(a, run);
    b = merge(tail, b);
}

RowCounts::Node* RowCounts::join(Node* a, Node* b) {
    if (a == nullptr || b == nullptr) {
        return merge(a, b);
    }
    Node* last = a;
    while (last->right) {
        last = last->right;
    }
    Node* first = b;
    while (first->left) {
        first = first->left;
    }
    if (last->rows != first->rows) {
        return merge(a, b);
    }
    // The two runs that meet have one count: one run.
    Node* head = nullptr;
    // This falls on a run boundary, so no node is made and head is just the first run of b.
    split(b, first->lines, head, b);
    const std::size_t more = head->lines;
    destroy(head);
    // The subtrees that contain last are those along the right edge of a, so only their sums grow.
    for (Node* n = a; n != nullptr; n = n->right) {
        n->subLines += more;
        n->subRows += static_cast<long>(more) * last->rows;
    }
    last->lines += more;
    return merge(a, b);
}

void RowCounts::reset(std::size_t lines, int rows) {
    destroy(root_);
    root_ = lines > 0 ? make(lines, rows) : nullptr;
}

std::size_t RowCounts::lines() const {
    return linesIn(root_);
}

long RowCounts::total() const {
    return rowsIn(root_);
}

int RowCounts::rowsOf(std::size_t line) const {
    for (const Node* n = root_; n != nullptr;) {
        const std::size_t left = linesIn(n->left);
        if (line < left) {
            n = n->left;
        } else if (line < left + n->lines) {
            return n->rows;
        } else {
            line -= left + n->lines;
            n = n->right;
        }
    }
    return 0;
}

bool RowCounts::set(std::size_t line, int rows) {
    if (line >= lines() || rowsOf(line) == rows) {
        return false;
    }
    replace(line, 1, 1, rows);
    return true;
}

long RowCounts::rowsBefore(std::size_t line) const {
    long rows = 0;
    for (const Node* n = root_; n != nullptr;) {
        const std::size_t left = linesIn(n->left);
        if (line < left) {
            n = n->left;
        } else if (line < left + n->lines) {
            return rows + rowsIn(n->left) + static_cast<long>(line - left) * n->rows;
        } else {
            rows += rowsIn(n->left) + runRows(n);
            line -= left + n->lines;
            n = n->right;
        }
    }
    return rows;
}

RowCounts::Place RowCounts::lineAt(long row) const {
    if (root_ == nullptr) {
        return {};
    }
    row = std::clamp(row, 0L, total() - 1);
    std::size_t line = 0;
    for (const Node* n = root_; n != nullptr;) {
        const long left = rowsIn(n->left);
        if (row < left) {
            n = n->left;
        } else if (row < left + runRows(n)) {
            const long within = row - left;
            return {line + linesIn(n->left) + static_cast<std::size_t>(within / n->rows),
                    static_cast<int>(within % n->rows)};
        } else {
            row -= left + runRows(n);
            line += linesIn(n->left) + n->lines;
            n = n->right;
        }
    }
    return {lines() - 1, std::max(0, rowsOf(lines() - 1) - 1)};
}

void RowCounts::replace(std::size_t line, std::size_t removed, std::size_t inserted, int rows) {
    // A line past the end means appending; removed may also reach past the end, and then all of
    // rest goes.
    line = std::min(line, lines());
    Node* before = nullptr;
    Node* rest = nullptr;
    split(root_, line, before, rest);
    Node* gone = nullptr;
    Node* after = nullptr;
    split(rest, removed, gone, after);
    destroy(gone);
    Node* middle = inserted > 0 ? make(inserted, std::max(rows, 1)) : nullptr;
    // Either seam may bring equal counts together; with nothing inserted, before meets after
    // directly.
    root_ = join(join(before, middle), after);
}

const char* RowCounts::verify() const {
    struct Walk {
        const char* error = nullptr;
        const Node* previous = nullptr;
        std::size_t count = 0;
        void check(const Node* n) {
            if (n == nullptr || error) {
                return;
            }
            // Visiting in order makes previous the run just before n in the text, even from
            // another subtree.
            check(n->left);
            if (previous && previous->rows == n->rows) {
                error = "two runs of one count side by side";
            }
            if (n->lines == 0 || n->rows < 1) {
                error = "an empty run or a count below one";
            }
            if ((n->left && n->left->priority > n->priority) ||
                (n->right && n->right->priority > n->priority)) {
                error = "out of heap order";
            }
            if (n->subLines != linesIn(n->left) + n->lines + linesIn(n->right) ||
                n->subRows != rowsIn(n->left) + runRows(n) + rowsIn(n->right)) {
                error = "a subtree's sums are wrong";
            }
            previous = n;
            ++count;
            check(n->right);
        }
    } walk;
    walk.check(root_);
    if (!walk.error && walk.count != runs_) {
        return "the count of runs is wrong";
    }
    return walk.error ? walk.error : "";
}

}  // namespace toolkit
