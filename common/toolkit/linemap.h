#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace toolkit {

// A map from line numbers to what is held for them, in which every line from
// one on moves by a count at once, as lines come or go above it: a treap in
// which a node holds what it has yet to add to the keys below it, so that a
// move, a look-up and taking out a run of keys cost O(log n) expected (and
// the run's length), whatever the number of keys held.
template <typename T>
class LineMap {
public:
    LineMap() = default;
    ~LineMap() { clear(); }
    LineMap(const LineMap&) = delete;
    LineMap& operator=(const LineMap&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        auto keep = [](T&) {};
        destroy(root_, keep);
        root_ = nullptr;
        size_ = 0;
    }

    // What is held for the line, or null. A value stays where it is until
    // it is taken out.
    T* find(std::size_t key) const {
        std::size_t add = 0;
        for (Node* node = root_; node != nullptr;) {
            const std::size_t at = node->key + add;
            if (key == at) {
                return &node->value;
            }
            add += node->add;
            node = key < at ? node->left : node->right;
        }
        return nullptr;
    }
    // The value held for the line, made empty if none was; true if made.
    std::pair<T*, bool> emplace(std::size_t key) {
        if (T* found = find(key)) {
            return {found, false};
        }
        Node* node = new Node;
        node->key = key;
        node->priority = nextPriority();
        auto [less, more] = split(root_, key);
        root_ = merge(merge(less, node), more);
        ++size_;
        return {&node->value, true};
    }
    // Takes out the lines from..to - 1, handing each to `gone` first.
    template <typename Gone>
    std::size_t eraseRange(std::size_t from, std::size_t to, Gone gone) {
        if (from >= to) {
            return 0;
        }
        auto [less, rest] = split(root_, from);
        auto [middle, more] = split(rest, to);
        const std::size_t count = destroy(middle, gone);
        root_ = merge(less, more);
        size_ -= count;
        return count;
    }
    bool erase(std::size_t key) {
        return eraseRange(key, key + 1, [](T&) {}) > 0;
    }
    // Every line from `from` on moves by `delta`. Moving back, the lines it
    // moves over must have been taken out.
    void shift(std::size_t from, std::ptrdiff_t delta) {
        if (delta == 0) {
            return;
        }
        auto [less, more] = split(root_, from);
        if (more != nullptr) {
            more->key += static_cast<std::size_t>(delta);
            more->add += static_cast<std::size_t>(delta);
        }
        root_ = merge(less, more);
    }
    // Every line and its value, in order.
    template <typename Visit>
    void forEach(Visit visit) const {
        walk(root_, 0, visit);
    }
    // Takes out the lines `drop` (given the line and its value) answers
    // true for; O(n log n).
    template <typename Drop>
    std::size_t eraseIf(Drop drop) {
        std::vector<Node*> nodes;
        nodes.reserve(size_);
        flatten(root_, 0, nodes);
        root_ = nullptr;
        std::size_t count = 0;
        for (Node* node : nodes) {
            node->left = node->right = nullptr;
            if (drop(node->key, node->value)) {
                delete node;
                ++count;
            } else {
                root_ = merge(root_, node);
            }
        }
        size_ -= count;
        return count;
    }

private:
    struct Node {
        // The key, less what the nodes above have yet to add to it; `add` is
        // what this one has yet to add to the keys of both its subtrees.
        // Unsigned, so that a move back is the same sum, modulo 2^n.
        std::size_t key = 0;
        std::size_t add = 0;
        std::uint32_t priority = 0;
        Node* left = nullptr;
        Node* right = nullptr;
        T value{};
    };

    static void push(Node* node) {
        if (node->add != 0) {
            for (Node* child : {node->left, node->right}) {
                if (child != nullptr) {
                    child->key += node->add;
                    child->add += node->add;
                }
            }
            node->add = 0;
        }
    }
    // Keys below `key`, and the rest.
    static std::pair<Node*, Node*> split(Node* node, std::size_t key) {
        if (node == nullptr) {
            return {nullptr, nullptr};
        }
        push(node);
        if (node->key < key) {
            auto [less, more] = split(node->right, key);
            node->right = less;
            return {node, more};
        }
        auto [less, more] = split(node->left, key);
        node->left = more;
        return {less, node};
    }
    // Every key of `low` is below every key of `high`.
    static Node* merge(Node* low, Node* high) {
        if (low == nullptr) {
            return high;
        }
        if (high == nullptr) {
            return low;
        }
        if (low->priority > high->priority) {
            push(low);
            low->right = merge(low->right, high);
            return low;
        }
        push(high);
        high->left = merge(low, high->left);
        return high;
    }
    template <typename Gone>
    static std::size_t destroy(Node* node, Gone& gone) {
        if (node == nullptr) {
            return 0;
        }
        const std::size_t count = 1 + destroy(node->left, gone) + destroy(node->right, gone);
        gone(node->value);
        delete node;
        return count;
    }
    template <typename Visit>
    static void walk(Node* node, std::size_t add, Visit& visit) {
        if (node == nullptr) {
            return;
        }
        const std::size_t below = add + node->add;
        walk(node->left, below, visit);
        visit(node->key + add, node->value);
        walk(node->right, below, visit);
    }
    // In order, with every key made whole.
    static void flatten(Node* node, std::size_t add, std::vector<Node*>& out) {
        if (node == nullptr) {
            return;
        }
        node->key += add;
        const std::size_t below = add + node->add;
        node->add = 0;
        flatten(node->left, below, out);
        out.push_back(node);
        flatten(node->right, below, out);
    }
    std::uint32_t nextPriority() {
        // xorshift: any spread of priorities keeps the treap balanced.
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return seed_;
    }

    Node* root_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t seed_ = 2463534242u;
};

}  // namespace toolkit
