#pragma once
// A yes-or-no judgement of a text, kept for the text it was last asked
// about: for checks asked again and again of the same text (the address of
// the page behind every bridge call). One per thread (thread_local).

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class LastVerdict {
 public:
  template <class Judge>
  bool operator()(std::string_view text, Judge&& judge) {
    if (text_ && *text_ == text) return verdict_;
    verdict_ = judge(text);
    text_.emplace(text);
    return verdict_;
  }

 private:
  std::optional<std::string> text_;
  bool verdict_ = false;
};

}  // namespace corvane
