/*
 * Stores address ranges in a height-balanced binary tree and finds those that touch a given span.
 * Insert descends by start and rebalances on the way back up, which also refreshes the largest end
 * kept in each node; Query uses that end and the start order to leave out subtrees. Nodes are
 * owned through unique pointers, so an insertion moves subtrees down the recursion and back into
 * place.
 */
#include "range_tree.h"

#include <algorithm>

struct RangeTree::Node {
    RangeTreeRange range;
    std::vector<RangeTreeRange> more;  // same start, descending end
    uint64_t maxEnd;
    int height = 1;
    std::unique_ptr<Node> left, right;
    explicit Node(const RangeTreeRange& r) : range(r), maxEnd(r.end) {}
};

namespace {

using NodePtr = std::unique_ptr<RangeTree::Node>;

}  // namespace

RangeTree::RangeTree() = default;
RangeTree::~RangeTree() { Clear(); }

void RangeTree::Clear() {
    // Iteratively, so that a degenerate tree cannot exhaust the stack.
    std::vector<NodePtr> stack;
    if (root_) stack.push_back(std::move(root_));
    while (!stack.empty()) {
        NodePtr n = std::move(stack.back());
        stack.pop_back();
        // Both children leave the node before it is destroyed at the end of the pass, so its
        // destructor has no subtree to recurse into.
        if (n->left) stack.push_back(std::move(n->left));
        if (n->right) stack.push_back(std::move(n->right));
    }
    count_ = 0;
}

namespace {

int Height(const NodePtr& n) { return n ? n->height : 0; }

void Update(RangeTree::Node* n) {
    n->height = 1 + std::max(Height(n->left), Height(n->right));
    uint64_t m = n->range.end;
    if (!n->more.empty()) m = std::max(m, n->more.front().end);
    if (n->left) m = std::max(m, n->left->maxEnd);
    if (n->right) m = std::max(m, n->right->maxEnd);
    n->maxEnd = m;
}

NodePtr RotateRight(NodePtr n) {
    NodePtr l = std::move(n->left);
    n->left = std::move(l->right);
    // n is now below l, so it must be updated first: l's height and largest end are computed from
    // n's.
    Update(n.get());
    l->right = std::move(n);
    Update(l.get());
    return l;
}

NodePtr RotateLeft(NodePtr n) {
    NodePtr r = std::move(n->right);
    n->right = std::move(r->left);
    Update(n.get());
    r->left = std::move(n);
    Update(r.get());
    return r;
}

NodePtr Balance(NodePtr n) {
    Update(n.get());
    const int b = Height(n->left) - Height(n->right);
    if (b > 1) {
        // A left child leaning to the right is first rotated to the left; a single right rotation
        // would only move its tall inner subtree across and leave the tree unbalanced.
        if (Height(n->left->left) < Height(n->left->right)) n->left = RotateLeft(std::move(n->left));
        return RotateRight(std::move(n));
    }
    if (b < -1) {
        if (Height(n->right->right) < Height(n->right->left)) n->right = RotateRight(std::move(n->right));
        return RotateLeft(std::move(n));
    }
    return n;
}

NodePtr Insert(NodePtr n, const RangeTreeRange& r, bool* added) {
    if (!n) {
        *added = true;
        return std::make_unique<RangeTree::Node>(r);
    }
    if (r.start < n->range.start) {
        n->left = Insert(std::move(n->left), r, added);
    } else if (r.start > n->range.start) {
        n->right = Insert(std::move(n->right), r, added);
    } else {
        if (r.end == n->range.end) return n;
        for (const RangeTreeRange& m : n->more)
            if (m.end == r.end) return n;
        // Example: [10,20) is in the node and [10,30) arrives: the node takes [10,30), and [10,20)
        // goes into the list before the first entry that ends no later.
        RangeTreeRange other = r;
        if (other.end > n->range.end) std::swap(other, n->range);  // the longer one stays in the node
        auto at = std::find_if(n->more.begin(), n->more.end(), [&](const RangeTreeRange& m) { return m.end <= other.end; });
        n->more.insert(at, other);
        *added = true;
    }
    return Balance(std::move(n));
}

}  // namespace

bool RangeTree::Insert(const RangeTreeRange& r) {
    bool added = false;
    root_ = ::Insert(std::move(root_), r, &added);
    if (added) ++count_;
    return added;
}

std::vector<RangeTreeRange> RangeTree::Query(uint64_t a, uint64_t b) const {
    std::vector<RangeTreeRange> out;
    std::vector<const Node*> stack;
    if (root_) stack.push_back(root_.get());
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->right && n->range.start < b) stack.push_back(n->right.get());
        if (n->range.end >= a && n->range.start <= b) {
            out.push_back(n->range);
            // No entry ends after n->range and the ends descend, so the first entry ending before
            // a finishes the list.
            for (const RangeTreeRange& m : n->more) {
                if (m.end < a) break;
                out.push_back(m);
            }
        }
        if (n->left && a < n->left->maxEnd) stack.push_back(n->left.get());
    }
    return out;
}
