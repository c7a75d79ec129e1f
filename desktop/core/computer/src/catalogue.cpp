#include "corvane/computer/catalogue.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include "corvane/computer/capture.hpp"
#include "corvane/computer/guards.hpp"
#include "corvane/one_shot.hpp"
#include "corvane/utf8.hpp"

namespace corvane::computer {
namespace {

constexpr std::string_view consent_opening = "允许小鹈操作这些正在运行的应用：\n\n";
constexpr std::string_view consent_closing =
    "\n\n操作会使用此电脑的前台鼠标和键盘。操作期间，您移动鼠标或按键即可暂停；"
    "也可使用屏幕上的停止按钮。关闭应用后需要重新选择。";
// How often a waiting consent looks again whether its dialog went away unanswered.
constexpr std::chrono::milliseconds consent_wait_slice{1'000};

bool shown_character(char32_t c) {
  const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
  const bool bidirectional = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  return !control && !bidirectional;
}

std::optional<std::string> icon_data_url(platform::ComputerDesktop& desktop,
                                         const std::string& path) {
  const auto icon = desktop.program_icon(path);
  if (!icon) return std::nullopt;
  const auto side_fits = [](std::uint32_t side) { return side >= 1 && side <= max_icon_side; };
  if (!side_fits(icon->width) || !side_fits(icon->height)) return std::nullopt;
  auto url =
      native::capture_png_data_url(icon->width, icon->height, png::ColourType::rgba, icon->rgba);
  if (!url) return std::nullopt;
  return std::move(*url);
}

}  // namespace

nlohmann::ordered_json app_entry_json(const AppEntry& entry) {
  // A path may hold any bytes; JSON text holds only UTF-8.
  nlohmann::ordered_json out{{"appId", utf8::repair(entry.app_id)},
                             {"name", utf8::repair(entry.name)}};
  if (entry.icon) out["icon"] = *entry.icon;
  return out;
}

std::string consent_text(std::span<const ConsentLine> lines) {
  std::string text(consent_opening);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i].name + "（" + lines[i].app_id + "）";
  }
  text += consent_closing;
  return text;
}

bool ask_consent(platform::EventLoop& loop, platform::Dialogs& dialogs,
                 platform::ComputerDesktop& desktop, std::span<const RunningApp> apps) {
  std::vector<ConsentLine> lines;
  for (const auto& app : apps) {
    const auto path = native::local_wide_path(desktop, app);
    auto description = path ? native::file_description(desktop, *path) : std::nullopt;
    lines.push_back({description ? std::move(*description) : app.name, app.app_id});
  }
  platform::MessageDialog dialog{consent_title,
                                 consent_text(lines),
                                 platform::MessageDialog::Kind::question,
                                 {consent_yes, consent_no},
                                 ""};

  // The answer travels back from the UI thread; when the dialog, its answer
  // or the queued work is dropped unanswered, the sender goes with it.
  auto [sender, receiver] = one_shot<bool>();
  auto answer = std::make_shared<OneShotSender<bool>>(std::move(sender));
  const bool queued = loop.run_on_ui([&dialogs, dialog = std::move(dialog), answer]() mutable {
    auto shown = dialogs.message(dialog, [answer](std::optional<std::size_t> button) {
      std::move(*answer).send(button == std::size_t{0});
    });
    if (!shown) std::move(*answer).send(false);
    answer.reset();
  });
  if (!queued) return false;
  answer.reset();
  Arrival arrival;
  while ((arrival = receiver.wait_for(consent_wait_slice)) == Arrival::nothing_yet) {
  }
  return arrival == Arrival::value && receiver.take();
}

namespace native {

std::optional<std::string> acceptable_description(std::string_view text) {
  if (!utf8::valid(text)) return std::nullopt;
  const std::string_view trimmed = utf8::trim_space(text);
  const auto characters = code_points(trimmed);
  if (!characters || characters->empty() || characters->size() > max_description_chars)
    return std::nullopt;
  if (!std::ranges::all_of(*characters, shown_character)) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> local_wide_path(platform::ComputerDesktop& desktop,
                                           const RunningApp& app) {
  if (app.image_path.empty() || !desktop.on_local_file_system(app.image_path)) return std::nullopt;
  return app.image_path;
}

std::optional<std::string> file_description(platform::ComputerDesktop& desktop,
                                            const std::string& path) {
  auto descriptions = desktop.program_descriptions(path);
  const std::string language = desktop.ui_language();
  std::ranges::stable_partition(
      descriptions, [&](const platform::ProgramDescription& d) { return d.language == language; });
  for (const auto& description : descriptions)
    if (auto accepted = acceptable_description(description.text)) return accepted;
  return std::nullopt;
}

Result<std::vector<AppEntry>> list_apps(platform::ComputerDesktop& desktop) {
  auto running = running_apps(desktop);
  if (!running) return std::unexpected(running.error());
  std::vector<AppEntry> entries;
  entries.reserve(running->size());
  for (const auto& app : *running) {
    AppEntry entry{app.app_id, app.name, std::nullopt};
    if (const auto path = local_wide_path(desktop, app)) {
      entry.icon = icon_data_url(desktop, *path);
      if (auto description = file_description(desktop, *path)) entry.name = std::move(*description);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace native
}  // namespace corvane::computer
