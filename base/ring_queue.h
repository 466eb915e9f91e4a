#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace quellmark {

// First in, first out, on one ring of slots that grows and never shrinks: once it has held the
// most items it will hold at once, pushing and popping allocate nothing. A std::deque frees and
// allocates a block for every few hundred bytes that pass through it, which on a path taken once
// per slice of a transfer is an allocation every few slices.
//
// T: default-constructible and movable. Not thread-safe.
template <typename T>
class RingQueue {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  void push_back(T item) {
    if (count_ == slots_.size()) {
      Grow();
    }
    slots_[(head_ + count_) % slots_.size()] = std::move(item);
    ++count_;
  }

  // Not empty.
  T& front() { return slots_[head_]; }
  // Not empty. The slot is emptied at once, so what the item holds goes with it, not when the
  // slot is next used.
  void pop_front() {
    slots_[head_] = T();
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }

  void clear() {
    while (!empty()) {
      pop_front();
    }
    head_ = 0;
  }

 private:
  void Grow() {
    std::vector<T> grown(std::max<std::size_t>(16, slots_.size() * 2));
    for (std::size_t k = 0; k < count_; ++k) {
      grown[k] = std::move(slots_[(head_ + k) % slots_.size()]);
    }
    slots_ = std::move(grown);
    head_ = 0;
  }

  std::vector<T> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace quellmark
