#pragma once
// Text made once and then only read, held by every copy through one counted
// reference, so copying a value that carries it allocates nothing. Copies
// compare by their text. Safe to copy and read from any thread.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zorl {

class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string text)
      : text_(std::make_shared<const std::string>(std::move(text))) {}

  // Empty when made empty; never a null pointer, which byte copies may not take.
  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(""); }

  bool operator==(const SharedText& other) const { return view() == other.view(); }

 private:
  std::shared_ptr<const std::string> text_;
};

}  // namespace zorl
