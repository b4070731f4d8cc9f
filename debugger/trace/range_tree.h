#pragma once
/// An interval tree of address ranges [start, end) (AVL, keyed by start, with the
/// largest end of each subtree), for finding the cached results an address
/// touches. Ranges with the same start share a node, the further ones in a list
/// sorted by descending end.

#include <cstdint>
#include <memory>
#include <vector>

struct RangeTreeRange {
    uint64_t start, end, value;
};

class RangeTree {
public:
    RangeTree();
    ~RangeTree();
    RangeTree(const RangeTree&) = delete;
    RangeTree& operator=(const RangeTree&) = delete;

    /// Adds a range; an identical one changes nothing. True when it was added.
    bool Insert(const RangeTreeRange& r);
    /// Every range with end >= a and start <= b, in tree order.
    std::vector<RangeTreeRange> Query(uint64_t a, uint64_t b) const;
    uint64_t Count() const { return count_; }
    void Clear();

    struct Node;  ///< defined beside the balancing code

private:
    std::unique_ptr<Node> root_;
    uint64_t count_ = 0;
};
