#pragma once
// The controls of an observed window as the assistant sees them: which of
// the window's elements are kept, what they are called and where they lie
// in the picture, and which of them has the keyboard focus.
//
// Worker thread (observation and the action guards); nothing here keeps
// state. Failures are the texts below; an element that cannot be read is
// left out and never fails the list.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvane/computer/windows.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

inline constexpr std::size_t max_elements = 250;
inline constexpr std::size_t max_label_chars = 512;
inline constexpr std::size_t max_value_chars = 2'048;
inline constexpr std::size_t max_runtime_id_numbers = 65;
inline constexpr const char* runtime_id_unreadable = "无法识别当前控件";
inline constexpr const char* runtime_id_missing = "控件缺少稳定标识";
inline constexpr const char* runtime_id_invalid = "控件标识无效";
inline constexpr const char* window_root_unreadable = "无法读取所选应用控件";
inline constexpr const char* elements_unlisted = "无法读取应用控件";

using RuntimeId = std::vector<std::int32_t>;

// A rectangle in picture pixels, relative to the picture's top-left corner.
struct PictureBounds {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureBounds&) const = default;
};

struct ObservedElement {
  std::string id;    // the runtime id in signed decimal, joined by "."
  std::string role;  // "uia:" and the control type id, or "control"
  std::string label;
  std::optional<std::string> value;
  bool enabled = false;
  PictureBounds bounds;
  // Kept for the action guards, never sent.
  RuntimeId runtime_id;
  platform::ScreenRect rect;
  bool operator==(const ObservedElement&) const = default;
};

// bounds {height, width, x, y}, enabled, id, label, role, value (only when
// there is one).
nlohmann::json element_json(const ObservedElement& element);

// Sets each element's bounds for a picture of `width` × `height` of
// `window`: its screen rectangle relative to the window's corner, scaled by
// picture width ÷ window width and picture height ÷ window height.
void place_in_picture(std::vector<ObservedElement>& elements, const platform::ScreenRect& window,
                      std::uint32_t width, std::uint32_t height);

// "42.-7.3" for 42, -7, 3.
std::string runtime_id_text(std::span<const std::int32_t> runtime_id);

namespace native {

// The element's runtime id, or `runtime_id_unreadable`, `runtime_id_missing`
// (also for an empty list) or, for 66 numbers or more, `runtime_id_invalid`.
Result<RuntimeId> runtime_id(const platform::RuntimeIdRead& read);

// A name: invalid UTF-8 repaired to U+FFFD, then cut to its first 512
// characters; a failed read stays a failure.
std::optional<std::string> property_text_capped(const std::optional<std::string>& name);
// A value likewise, cut to 2,048 characters; no value gives none.
std::optional<std::string> bstr_text_capped(const std::optional<std::string>& value);

// The elements worth showing among the first 250 of `tree`, in order: read,
// not a password control, not offscreen, a rectangle inside `window` with
// positive width and height, and a runtime id. Placed in a picture of
// `width` × `height`.
std::vector<ObservedElement> keep_elements(const platform::ElementList& tree,
                                           const platform::ScreenRect& window, std::uint32_t width,
                                           std::uint32_t height);

// The kept elements of the window's tree, or `window_root_unreadable` /
// `elements_unlisted` when the tree cannot be read.
Result<std::vector<ObservedElement>> read_elements(platform::ComputerDesktop& desktop,
                                                   const WindowEntry& window, std::uint32_t width,
                                                   std::uint32_t height);

// The window's elements with these runtime ids, read afresh and kept by
// the rules of `keep_elements`: what the checks of one action consult, in
// place of the whole tree. Fails as `read_elements` does.
Result<std::vector<ObservedElement>> read_elements_by_id(platform::ComputerDesktop& desktop,
                                                         const WindowEntry& window,
                                                         std::span<const RuntimeId> runtime_ids,
                                                         std::uint32_t width, std::uint32_t height);

// The focused element's runtime id when it counts: it belongs to `pid` and
// is not a password control (both read), and its runtime id can be read.
std::optional<RuntimeId> focused_in_process(const std::optional<platform::FocusedElement>& focused,
                                            std::uint32_t pid);

}  // namespace native

// The id of the first element whose runtime id is `focused`; none without one.
std::optional<std::string> focused_element_id(const std::vector<ObservedElement>& elements,
                                              const std::optional<RuntimeId>& focused);

}  // namespace corvane::computer
