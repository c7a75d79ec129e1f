#pragma once
// Up to N bytes held in place: the data of one packet or one row, made and
// copied every control tick without touching the heap.
//
// Holding more than N bytes is the caller's fault and is refused: `assign`
// and `push_back` say false and leave the bytes as they were. A plain value;
// no shared state.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace zorl_control::feetech {

template <std::size_t N>
class FixedBytes {
 public:
  FixedBytes() = default;
  // Literal rows and packets of tests and callers; more than N bytes hold none.
  FixedBytes(std::initializer_list<std::uint8_t> bytes) {
    assign(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
  }

  bool assign(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > N) return false;
    std::ranges::copy(bytes, bytes_.begin());
    size_ = bytes.size();
    return true;
  }
  bool push_back(std::uint8_t byte) {
    if (size_ == N) return false;
    bytes_[size_++] = byte;
    return true;
  }
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  static constexpr std::size_t capacity() { return N; }
  const std::uint8_t* data() const { return bytes_.data(); }
  const std::uint8_t* begin() const { return bytes_.data(); }
  const std::uint8_t* end() const { return bytes_.data() + size_; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  std::span<const std::uint8_t> span() const { return {bytes_.data(), size_}; }
  operator std::span<const std::uint8_t>() const { return span(); }

  friend bool operator==(const FixedBytes& a, const FixedBytes& b) {
    return std::ranges::equal(a.span(), b.span());
  }

 private:
  std::array<std::uint8_t, N> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace zorl_control::feetech
