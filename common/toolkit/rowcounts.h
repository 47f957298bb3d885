#pragma once

#include <cstddef>
#include <cstdint>

namespace toolkit {

// How many rows each line of a wrapped text takes, held as runs of lines with
// one count in a balanced tree (a treap keyed by position), so that finding a
// line's first row, the line of a row, and replacing lines are all O(log runs)
// whatever the number of lines. Lines of one count side by side share a run,
// so a text whose lines mostly fit in one row is a handful of nodes.
class RowCounts {
public:
    RowCounts() = default;
    ~RowCounts();
    RowCounts(const RowCounts&) = delete;
    RowCounts& operator=(const RowCounts&) = delete;

    // `lines` lines of `rows` rows each.
    void reset(std::size_t lines, int rows = 1);
    std::size_t lines() const;
    long total() const;

    // The count of a line; 0 past the end.
    int rowsOf(std::size_t line) const;
    // Sets it; whether it changed.
    bool set(std::size_t line, int rows);
    // The rows of all lines before `line` (total() past the end).
    long rowsBefore(std::size_t line) const;
    // The line holding row `row` (counted from the first row of the text), and
    // the row within that line. A row past the end gives the last line's last
    // row; a negative one, the first.
    struct Place {
        std::size_t line = 0;
        int row = 0;
    };
    Place lineAt(long row) const;
    // Lines [line, line + removed) give way to `inserted` lines of `rows` rows.
    void replace(std::size_t line, std::size_t removed, std::size_t inserted, int rows = 1);

    struct Node;

private:
    // The tests' way in (tests/support/textview_probe.h).
    friend struct TextViewProbe;
    std::size_t runs() const { return runs_; }
    // What is wrong with the tree (its sums, its heap order, runs of one count
    // side by side), or "" when nothing: linear time.
    const char* verify() const;

    static Node* merge(Node* a, Node* b);
    void split(Node* t, std::size_t lines, Node*& a, Node*& b);
    Node* join(Node* a, Node* b);
    Node* make(std::size_t lines, int rows);
    void destroy(Node* t);

    Node* root_ = nullptr;
    std::size_t runs_ = 0;
    std::uint32_t seed_ = 0x9E3779B9u;
};

}  // namespace toolkit
