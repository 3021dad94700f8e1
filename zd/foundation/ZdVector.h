// Container templates over the standard vector: a vector with a lower index bound and checked access
// (ZdVector), an owning vector of cloneable objects (ZdPointerVector), a vector kept in order with
// binary search (ZdSortedVector), their ordering predicates and the checked allocator beneath them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "ZdAlloc.h"
#include "ZdException.h"

// Routes a vector's storage through ZdAlloc, so growth raises ZdMemoryException and benefits from
// the emergency reserve.
template <class T>
class ZdAllocator {
public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;

  ZdAllocator() noexcept = default;
  template <class U>
  ZdAllocator(const ZdAllocator<U>&) noexcept {}

  T* allocate(size_type n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "ZdAlloc blocks are new[] aligned");
    if (n > max_size()) throw std::bad_array_new_length();
    return reinterpret_cast<T*>(ZdAlloc(static_cast<int32_t>(n * sizeof(T))));
  }
  void deallocate(T* block, size_type) noexcept { ZdFree(block); }

  // ZdAlloc takes a signed 32-bit size.
  size_type max_size() const noexcept { return static_cast<size_type>(INT32_MAX) / sizeof(T); }

  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
  template <class U>
  void destroy(U* place) noexcept {
    place->~U();
  }

  template <class U>
  bool operator==(const ZdAllocator<U>&) const noexcept { return true; }
};

// A standard vector whose checked element access counts from a lower bound.
template <class T>
class ZdVector : public std::vector<T, ZdAllocator<T>> {
public:
  using Base = std::vector<T, ZdAllocator<T>>;

  explicit ZdVector(std::size_t count = 0, int32_t lowerBound = 0, const T& fill = T())
      : Base(count, fill), lowerBound_(lowerBound) {}
  ZdVector(const ZdVector& other) = default;
  ZdVector(ZdVector&& other) noexcept = default;
  ZdVector& operator=(const ZdVector& other) = default;
  ZdVector& operator=(ZdVector&& other) noexcept = default;
  virtual ~ZdVector() = default;

  int32_t GetLowerBound() const { return lowerBound_; }
  void SetLowerBound(int32_t lowerBound) { lowerBound_ = lowerBound; }

  // The element at index - lower bound; anything outside the bound .. bound + size - 1 raises.
  T& operator[](int32_t index) { return Base::operator[](CheckedPosition(index)); }
  const T& operator[](int32_t index) const { return Base::operator[](CheckedPosition(index)); }

protected:
  std::size_t CheckedPosition(int32_t index) const {
    // One unsigned comparison also rejects indexes below the bound.
    const uint64_t position = static_cast<uint64_t>(static_cast<int64_t>(index) - lowerBound_);
    if (position >= this->size())
      ZdGenerateException("Index %d out of range; array is from %d to %d", "ZdVector", static_cast<int>(index),
                          static_cast<int>(lowerBound_),
                          static_cast<int>(static_cast<int64_t>(lowerBound_) + static_cast<int64_t>(this->size()) - 1));
    return static_cast<std::size_t>(position);
  }

private:
  int32_t lowerBound_ = 0;
};

// A vector of pointers that owns its objects: T has a virtual destructor and a virtual Clone that
// returns a new copy. Null elements are allowed; they are copied as null and skipped when deleting.
// Elements leave through erase, clear and RemoveElement, which delete them; the standard vector's other
// shrinking operations (pop_back, resize, assign) would drop pointers without deleting their objects.
template <class T>
class ZdPointerVector : public ZdVector<T*> {
public:
  using Base = ZdVector<T*>;
  using iterator = typename Base::iterator;
  using const_iterator = typename Base::const_iterator;

  // count elements, each a Clone of the prototype when one is given, else null.
  explicit ZdPointerVector(std::size_t count = 0, int32_t lowerBound = 0, const T* prototype = nullptr)
      : Base(0, lowerBound) {
    Base::reserve(count);
    try {
      for (std::size_t i = 0; i < count; ++i) PushOwned(prototype ? CloneOf(prototype) : nullptr);
    } catch (...) {
      clear();
      throw;
    }
  }
  // The copy holds clones of the other's objects, never the objects themselves.
  ZdPointerVector(const ZdPointerVector& other) : Base(other) { InplaceCopy(); }
  ZdPointerVector(ZdPointerVector&& other) noexcept : Base(std::move(other)) { other.Base::clear(); }
  ZdPointerVector& operator=(const ZdPointerVector& other) {
    if (this != &other) {
      clear();
      this->SetLowerBound(other.GetLowerBound());
      Copy(other);
    }
    return *this;
  }
  ZdPointerVector& operator=(ZdPointerVector&& other) noexcept {
    if (this != &other) {
      clear();
      Base::operator=(std::move(other));
      other.Base::clear();
    }
    return *this;
  }
  ~ZdPointerVector() override { clear(); }

  // Replaces every element by its own Clone (the step that turns a copy of another vector's pointers
  // into objects of this vector). On failure the clones made so far are deleted and the elements are
  // left as they were.
  void InplaceCopy() {
    ZdTraced("InplaceCopy()", "ZdPointerVector", [&] {
      std::vector<std::unique_ptr<T>> clones;
      clones.reserve(this->size());
      for (T* element : static_cast<Base&>(*this)) clones.emplace_back(element ? CloneOf(element) : nullptr);
      T** elements = this->data();
      for (std::size_t i = 0; i < clones.size(); ++i) elements[i] = clones[i].release();
    });
  }

  // Appends a Clone of each of other's elements, in order.
  void Copy(const ZdPointerVector& other) {
    ZdTracedStd("Copy()", "ZdPointerVector", [&] {
      Base::reserve(this->size() + other.size());
      for (const T* element : other) PushOwned(element ? CloneOf(element) : nullptr);
    });
  }

  // Deletes the non-null elements in [first, last), then closes the gap.
  iterator erase(const_iterator first, const_iterator last) {
    for (const_iterator it = first; it != last; ++it) DeleteObject(*it);
    return Base::erase(first, last);
  }
  iterator erase(const_iterator position) { return erase(position, std::next(position)); }
  void clear() { erase(this->cbegin(), this->cend()); }

  // Deletes the element at index (counted from the lower bound) and removes it.
  void RemoveElement(int32_t index) {
    const std::size_t position = this->CheckedPosition(index);
    erase(this->cbegin() + static_cast<std::ptrdiff_t>(position));
  }

private:
  static T* CloneOf(const T* object) { return static_cast<T*>(object->Clone()); }

  // Takes ownership of object even when the vector cannot grow.
  void PushOwned(T* object) {
    std::unique_ptr<T> owned(object);
    Base::push_back(owned.get());
    owned.release();
  }

  static void DeleteObject(T* object) noexcept {
    try {
      delete object;
    } catch (...) {
      // A destructor that fails while the vector lets go of its objects has nobody to report to.
    }
  }
};

// Element-type helpers for the predicates: they work on values and on pointers to values, and
// ZdPredicateLess<char> / ZdPredicateEqual<char> order C strings by their bytes (strcmp).
template <class T>
struct ZdPredicateLess {
  bool operator()(const T& left, const T& right) const { return left < right; }
  bool operator()(const T* left, const T* right) const { return *left < *right; }
};
template <>
struct ZdPredicateLess<char> {
  bool operator()(const char* left, const char* right) const { return std::strcmp(left, right) < 0; }
};

template <class T>
struct ZdPredicateEqual {
  bool operator()(const T& left, const T& right) const { return left == right; }
  bool operator()(const T* left, const T* right) const { return *left == *right; }
};
template <>
struct ZdPredicateEqual<char> {
  bool operator()(const char* left, const char* right) const { return std::strcmp(left, right) == 0; }
};

// Calls the member function F of the left element with the right element (for pointer elements the
// member is called through the left pointer and given the right pointer or, when F takes an object,
// the right pointee).
template <class T, auto F>
struct ZdPredicateMbrPtr {
  template <class E>
  bool operator()(const E& left, const E& right) const {
    if constexpr (std::is_invocable_v<decltype(F), const E&, const E&>)
      return std::invoke(F, left, right);
    else
      return std::invoke(F, left, *right);
  }
};

// The predicate type a sorted vector of T uses unless told otherwise: T's own for values, the
// pointee's for pointers (so const char* elements compare as strings).
template <class T>
using ZdPredicateTarget = std::remove_cv_t<std::remove_pointer_t<T>>;

// A vector kept in Less order, searched by binary search. Inserting through the base's own operations
// is the caller's responsibility.
template <class T, class Base = ZdVector<T>, class Less = ZdPredicateLess<ZdPredicateTarget<T>>,
          class Equal = ZdPredicateEqual<ZdPredicateTarget<T>>>
class ZdSortedVector : public Base {
public:
  using iterator = typename Base::iterator;
  using const_iterator = typename Base::const_iterator;

  explicit ZdSortedVector(std::size_t count = 0, int32_t lowerBound = 0, const T& fill = T(), Less less = Less(),
                          Equal equal = Equal())
      : Base(count, lowerBound, fill), less_(less), equal_(equal) {}
  ~ZdSortedVector() override = default;

  // With first set, the first position whose element is not less than the key (before any equal
  // elements); otherwise the first position whose element is greater than the key (after them).
  iterator FindBound(const T& key, bool first = true) {
    return first ? std::lower_bound(this->begin(), this->end(), key, less_)
                 : std::upper_bound(this->begin(), this->end(), key, less_);
  }
  const_iterator FindBound(const T& key, bool first = true) const {
    return first ? std::lower_bound(this->begin(), this->end(), key, less_)
                 : std::upper_bound(this->begin(), this->end(), key, less_);
  }

  // The first (first set) or last equal element, or end().
  iterator Find(const T& key, bool first = true) {
    iterator position = FindBound(key, first);
    if (!first && position != this->begin()) --position;
    return (position != this->end() && equal_(*position, key)) ? position : this->end();
  }
  const_iterator Find(const T& key, bool first = true) const {
    const_iterator position = FindBound(key, first);
    if (!first && position != this->begin()) --position;
    return (position != this->end() && equal_(*position, key)) ? position : this->end();
  }

  // The FindBound position as an index counted from the lower bound. When found is asked for, with
  // first clear the position steps back onto the last equal element, and found tells whether the
  // position holds an element equal to the key.
  int32_t FindPosition(const T* key, bool* found = nullptr, bool first = true) const {
    if (!key) ZdGenerateException("Null pointer passed to FindPosition", "ZdSortedVector");
    const_iterator position = FindBound(*key, first);
    if (found) {
      if (!first && position != this->begin()) --position;
      *found = position != this->end() && equal_(*position, *key);
    }
    return static_cast<int32_t>(position - this->begin()) + this->GetLowerBound();
  }

  // Inserts before the equal elements (first set) or after them; returns the position.
  iterator Insert(const T& value, bool first = true) { return Base::insert(FindBound(value, first), value); }

  // Insert, returning the index counted from the lower bound.
  int32_t InsertElement(const T* value, bool first = true) {
    if (!value) ZdGenerateException("Null pointer passed to InsertElement", "ZdSortedVector");
    return static_cast<int32_t>(Insert(*value, first) - this->begin()) + this->GetLowerBound();
  }

  const Less& GetLess() const { return less_; }
  const Equal& GetEqual() const { return equal_; }

private:
  Less less_;
  Equal equal_;
};
