#include "corvane/computer/elements.hpp"

#include <algorithm>

#include "corvane/utf8.hpp"

namespace corvane::computer {
namespace {

// `text` repaired, then cut before its character number `limit` + 1.
std::string capped(std::string_view text, std::size_t limit) {
  std::string repaired = utf8::repair(text);
  std::size_t characters = 0;
  for (std::size_t at = 0; at < repaired.size(); ++at) {
    // Every byte but a continuation byte starts a character.
    if ((static_cast<unsigned char>(repaired[at]) & 0xC0) == 0x80) continue;
    if (characters++ == limit) {
      repaired.resize(at);
      break;
    }
  }
  return repaired;
}

bool inside(const platform::ScreenRect& rect, const platform::ScreenRect& window) {
  return rect.left >= window.left && rect.top >= window.top && rect.right <= window.right &&
         rect.bottom <= window.bottom && rect.right > rect.left && rect.bottom > rect.top;
}

}  // namespace

nlohmann::json element_json(const ObservedElement& element) {
  nlohmann::json json{
      {"id", element.id},
      {"role", element.role},
      {"label", element.label},
      {"enabled", element.enabled},
      {"bounds",
       {{"x", element.bounds.x},
        {"y", element.bounds.y},
        {"width", element.bounds.width},
        {"height", element.bounds.height}}},
  };
  if (element.value) json["value"] = *element.value;
  return json;
}

void place_in_picture(std::vector<ObservedElement>& elements, const platform::ScreenRect& window,
                      std::uint32_t width, std::uint32_t height) {
  const auto at = [](std::int32_t coordinate) { return static_cast<double>(coordinate); };
  const double horizontal = width / (at(window.right) - at(window.left));
  const double vertical = height / (at(window.bottom) - at(window.top));
  for (auto& element : elements) {
    const auto& rect = element.rect;
    element.bounds = {
        (at(rect.left) - at(window.left)) * horizontal, (at(rect.top) - at(window.top)) * vertical,
        (at(rect.right) - at(rect.left)) * horizontal, (at(rect.bottom) - at(rect.top)) * vertical};
  }
}

std::string runtime_id_text(std::span<const std::int32_t> runtime_id) {
  std::string text;
  for (const auto number : runtime_id) {
    if (!text.empty()) text += '.';
    text += std::to_string(number);
  }
  return text;
}

std::optional<std::string> focused_element_id(const std::vector<ObservedElement>& elements,
                                              const std::optional<RuntimeId>& focused) {
  if (!focused) return std::nullopt;
  const auto found = std::ranges::find(elements, *focused, &ObservedElement::runtime_id);
  if (found == elements.end()) return std::nullopt;
  return found->id;
}

namespace native {

Result<RuntimeId> runtime_id(const platform::RuntimeIdRead& read) {
  if (!read) {
    switch (read.error()) {
      case platform::RuntimeIdFailure::unreadable:
        return corvane::fail(runtime_id_unreadable);
      case platform::RuntimeIdFailure::missing:
        return corvane::fail(runtime_id_missing);
      case platform::RuntimeIdFailure::invalid:
        return corvane::fail(runtime_id_invalid);
    }
  }
  // An empty list names nothing, as no list does.
  if (read->empty()) return corvane::fail(runtime_id_missing);
  if (read->size() > max_runtime_id_numbers) return corvane::fail(runtime_id_invalid);
  return *read;
}

std::optional<std::string> property_text_capped(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  return capped(*name, max_label_chars);
}

std::optional<std::string> bstr_text_capped(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return capped(*value, max_value_chars);
}

std::vector<ObservedElement> keep_elements(const platform::ElementList& tree,
                                           const platform::ScreenRect& window, std::uint32_t width,
                                           std::uint32_t height) {
  std::vector<ObservedElement> kept;
  const std::size_t examined = std::min(tree.size(), max_elements);
  for (std::size_t index = 0; index < examined; ++index) {
    const auto& facts = tree[index];
    // A flag that cannot be read counts as set.
    if (!facts || facts->password != false || facts->offscreen != false || !facts->rect ||
        !inside(*facts->rect, window))
      continue;
    auto id = runtime_id(facts->runtime_id);
    if (!id) continue;
    ObservedElement element;
    element.id = runtime_id_text(*id);
    element.role = facts->control_type ? "uia:" + std::to_string(*facts->control_type) : "control";
    element.label = property_text_capped(facts->name).value_or("");
    element.value = bstr_text_capped(facts->value);
    element.enabled = facts->enabled.value_or(false);
    element.runtime_id = std::move(*id);
    element.rect = *facts->rect;
    kept.push_back(std::move(element));
  }
  place_in_picture(kept, window, width, height);
  return kept;
}

namespace {

Result<std::vector<ObservedElement>> kept_of(
    const std::expected<platform::ElementList, platform::ElementTreeFailure>& tree,
    const WindowEntry& window, std::uint32_t width, std::uint32_t height) {
  if (!tree)
    return corvane::fail(tree.error() == platform::ElementTreeFailure::root_unreadable
                             ? window_root_unreadable
                             : elements_unlisted);
  return keep_elements(*tree, window.rect, width, height);
}

}  // namespace

Result<std::vector<ObservedElement>> read_elements(platform::ComputerDesktop& desktop,
                                                   const WindowEntry& window, std::uint32_t width,
                                                   std::uint32_t height) {
  return kept_of(desktop.element_tree(window.handle, max_elements), window, width, height);
}

Result<std::vector<ObservedElement>> read_elements_by_id(platform::ComputerDesktop& desktop,
                                                         const WindowEntry& window,
                                                         std::span<const RuntimeId> runtime_ids,
                                                         std::uint32_t width,
                                                         std::uint32_t height) {
  return kept_of(desktop.elements_by_id(window.handle, runtime_ids), window, width, height);
}

std::optional<RuntimeId> focused_in_process(const std::optional<platform::FocusedElement>& focused,
                                            std::uint32_t pid) {
  if (!focused || focused->pid != pid || focused->password != false) return std::nullopt;
  auto id = runtime_id(focused->runtime_id);
  if (!id) return std::nullopt;
  return std::move(*id);
}

}  // namespace native
}  // namespace corvane::computer
