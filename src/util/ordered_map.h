/*
 * Keeps key-value pairs in a vector in first-insertion order, with a hash index from each key to
 * its position in that vector. Lookups go through the index and iteration walks the vector. Every
 * insert appends to the vector and stores the pre-append size as the index, and clear empties
 * both, so the two stay in step. With no erase, positions never shift.
 */
#pragma once
// A map that keeps insertion order: results whose order depends on first appearance use it.
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrino {

template <class K, class V, class Hash = std::hash<K>>
class InsertionOrderedMap {
public:
    using value_type = std::pair<K, V>;

    V& operator[](const K& key) {
        auto it = index_.find(key);
        if (it != index_.end()) return items_[it->second].second;
        // Reading size() before the append gives the new item's position. A missing key gets a
        // value-initialised V. Because the vector may grow, pointers and references from earlier
        // calls can dangle after any insertion.
        index_.emplace(key, items_.size());
        items_.emplace_back(key, V{});
        return items_.back().second;
    }
    bool contains(const K& key) const { return index_.count(key) != 0; }
    const V* find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    V* find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    // Inserts only when absent; returns whether it inserted.
    bool insert(const K& key, V value) {
        if (contains(key)) return false;
        index_.emplace(key, items_.size());
        items_.emplace_back(key, std::move(value));
        return true;
    }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); index_.clear(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<value_type>& items() const { return items_; }

private:
    std::vector<value_type> items_;
    std::unordered_map<K, size_t, Hash> index_;
};

}  // namespace tavrino
