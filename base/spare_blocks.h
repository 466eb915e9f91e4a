#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

namespace quellmark {

// Memory for objects that are made and released one at a time at a steady rate (a progress
// record and the task that carries it, once per slice of a transfer): a released block waits
// here for the next request of the same size instead of going back to the heap, so that the
// steady state of a transfer allocates nothing. A burst beyond the few kept goes to the heap as
// usual. Any thread.
template <std::size_t Size>
class SpareBlocks {
 public:
  static_assert(Size > 0);

  static void* Take() {
    Shelf& shelf = TheShelf();
    {
      const std::lock_guard<std::mutex> lock(shelf.mutex);
      if (shelf.count > 0) {
        return shelf.blocks[--shelf.count];
      }
    }
    return ::operator new(Size);
  }

  // `block` came from Take (or is null).
  static void Give(void* block) noexcept {
    if (block == nullptr) {
      return;
    }
    Shelf& shelf = TheShelf();
    {
      const std::lock_guard<std::mutex> lock(shelf.mutex);
      if (shelf.count < shelf.blocks.size()) {
        shelf.blocks[shelf.count++] = block;
        return;
      }
    }
    ::operator delete(block);
  }

 private:
  struct Shelf {
    std::mutex mutex;
    std::array<void*, 16> blocks{};
    std::size_t count = 0;
  };
  // Never destroyed: an object released by a static's destructor at exit still finds it.
  static Shelf& TheShelf() {
    static Shelf* const shelf = new Shelf;
    return *shelf;
  }
};

// SpareBlocks as an allocator, for std::allocate_shared: single objects come from the shelf of
// their size, arrays from the heap.
template <typename T>
struct SpareBlockAllocator {
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  SpareBlockAllocator() = default;
  template <typename U>
  explicit(false) SpareBlockAllocator(const SpareBlockAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t n) {
    if (n == 1) {
      return static_cast<T*>(SpareBlocks<sizeof(T)>::Take());
    }
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1) {
      SpareBlocks<sizeof(T)>::Give(p);
      return;
    }
    std::allocator<T>{}.deallocate(p, n);
  }

  template <typename U>
  bool operator==(const SpareBlockAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

// A task whose storage comes from SpareBlocks. std::function keeps a callable larger than two
// pointers (or one that owns something) on the heap, made with the callable's own operator new:
// this one's takes a kept block.
template <typename Callable>
struct OnSpareBlocks {
  static_assert(alignof(Callable) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  Callable callable;

  void operator()() { callable(); }

  static void* operator new(std::size_t size) {
    return size == sizeof(OnSpareBlocks) ? SpareBlocks<sizeof(OnSpareBlocks)>::Take()
                                         : ::operator new(size);
  }
  static void operator delete(void* memory, std::size_t size) noexcept {
    if (size == sizeof(OnSpareBlocks)) {
      SpareBlocks<sizeof(OnSpareBlocks)>::Give(memory);
      return;
    }
    ::operator delete(memory);
  }
};
// Aggregate deduction is not in every compiler the project builds with (clang 14).
template <typename Callable>
OnSpareBlocks(Callable) -> OnSpareBlocks<Callable>;

}  // namespace quellmark
