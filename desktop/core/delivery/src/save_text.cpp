/*
 * Saves text from the page into a file the user picks. The command checks its caller on the UI
 * thread and leaves the rest to a blocking task: check the suggested name, prepare the bytes, show
 * the dialog, check the picked name by the same rules, and write. A temporary file and a rename
 * keep an existing file whole until the new one is ready. A cancelled dialog resolves with a flag,
 * while failures reject.
 */
#include "corvane/delivery/save_text.hpp"

#include "corvane/delivery/download_commands.hpp"

#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "corvane/ascii.hpp"
#include "corvane/delivery/part_file.hpp"
#include "corvane/host/host.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/utf8.hpp"

namespace corvane::delivery::save_text {
namespace save_text_detail {

namespace fs = std::filesystem;

// Tells spreadsheet programs that a .csv file is UTF-8, which some would otherwise misread.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The code points of well-formed UTF-8.
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's own bits. For 0xC3 0xA9 the length is 2, 0x7F >> 2 is 0x1F,
    // the lead gives 3, and 3 << 6 | 0x29 is 0xE9.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    // The second bound stops a sequence cut off at the end from being read past the text.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    visit(point);
    i += length;
  }
}

// Windows keeps these names for devices in any case. The digit must be 1 to 9 and the length 4, so
// com0 and com10 pass.
bool reserved_device_name(std::string_view stem) {
  const std::string lower = ascii::lower(stem);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
         lower[3] >= '1' && lower[3] <= '9';
}

// Only the text is lowered, so the ending must be given in lower case.
bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         ascii::lower(text.substr(text.size() - ending.size())) == ending;
}

bool is_csv(std::string_view name) {
  return ends_with_ignoring_case(name, ".csv");
}

// The bytes written for `content` under `name`.
std::string export_bytes(std::string_view name, std::string content) {
  // Text that already starts with the mark does not get a second one.
  if (is_csv(name) && !content.starts_with(byte_order_mark)) content.insert(0, byte_order_mark);
  return content;
}

platform::FileDialog export_dialog(const platform::KnownFolders& folders, const std::string& name) {
  platform::FileDialog dialog;
  dialog.suggested_name = name;
  // The name has passed is_export_file_name, so it has a dot and the filter gets its txt or csv.
  dialog.filters.push_back({"文本文件", {name.substr(name.rfind('.') + 1)}});
  if (auto downloads = folders.downloads_dir()) dialog.folder = std::move(*downloads);
  return dialog;
}

// `bytes` at `chosen`, replacing what is there in one step; the temporary
// file goes on every failure.
Result<void> write_in_place(const fs::path& chosen, std::string_view bytes) {
  const auto suffix = download::random_hex16();
  if (!suffix) return corvane::fail(std::string(write_failed));
  // The temporary file sits beside the target so that the rename needs no copy, and the random
  // part keeps two exports apart.
  const auto temporary = chosen.parent_path() / (".corvane-export-" + *suffix + ".tmp");
  auto file = download::PartFile::create(temporary);
  if (!file) return corvane::fail(std::string(write_failed));
  // Finishing comes before the rename, so the chosen name never points to text still waiting to be
  // written out.
  if (!file->write(std::span(bytes.data(), bytes.size())) || !file->finish())
    return corvane::fail(std::string(write_failed));
  std::error_code error;
  fs::rename(temporary, chosen, error);
  if (error) return corvane::fail(std::string(write_failed));
  // Comes only after the rename has worked; on the earlier returns the PartFile still owns its
  // file and deletes it.
  file->moved_away();
  return {};
}

Result<nlohmann::ordered_json> save(platform::Desktop& desktop, const std::string& name,
                                    std::string content) {
  if (!is_export_file_name(name)) return corvane::fail(std::string(suggested_name_invalid));
  const std::string bytes = export_bytes(name, std::move(content));
  // Measured after the mark is added, so its three bytes count toward the limit.
  if (bytes.size() > max_export_bytes) return corvane::fail(std::string(content_too_large));

  const auto dialog = export_dialog(desktop.folders, name);
  std::cerr << "[SaveText] 打开系统保存面板，字节数=" << bytes.size() << "\n";
  const auto choice = desktop.dialogs.save_file(dialog);
  // A dialog that never showed is no cancellation: the page must not think
  // the person changed their mind.
  if (!choice)
    return corvane::fail(choice.error().kind == platform::FileDialogFailure::Kind::not_shown
                             ? std::string(download::save_dialog_closed)
                             : std::string(place_invalid));
  // Two layers: the outer result says whether the dialog worked, the inner value is empty when the
  // user cancelled.
  const auto& chosen = *choice;
  nlohmann::ordered_json answer;
  answer["cancelled"] = !chosen;
  if (!chosen) return answer;
  // A relative answer would land wherever the program happens to run.
  if (!chosen->is_absolute()) return corvane::fail(std::string(place_invalid));
  const std::string chosen_name = chosen->filename().string();
  // Must come before the next name check, which reads the text as well-formed UTF-8.
  if (chosen_name.empty() || !utf8::valid(chosen_name))
    return corvane::fail(std::string(chosen_name_unusable));
  // The user may have typed another name in the dialog, so it has to meet the same rules,
  // extension included.
  if (!is_export_file_name(chosen_name)) return corvane::fail(std::string(chosen_name_invalid));
  if (auto written = write_in_place(*chosen, bytes); !written)
    return std::unexpected(written.error());

  std::cerr << "[SaveText] 文本保存完成\n";
  answer["name"] = chosen_name;
  // Only the last part is known to be UTF-8; folders above it may not be, and JSON text has to be.
  answer["path"] = utf8::repair(chosen->string());
  return answer;
}

}  // namespace save_text_detail

bool is_export_file_name(std::string_view name) {
  namespace detail = save_text_detail;
  if (name.empty()) return false;
  // Length is counted in UTF-16 units, where a character above U+FFFF takes two: 90 of those and
  // ".txt" make 184, over the limit of 180.
  std::size_t units = 0;
  bool clean = true;
  detail::for_each_code_point(name, [&](char32_t point) {
    units += point > 0xFFFF ? 2 : 1;
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F) ||
        std::u32string_view(U"/\\:*?\"<>|").find(point) != std::u32string_view::npos)
      clean = false;
  });
  if (!clean || units > 180) return false;
  // Only the part before the first dot counts, so con.backup.txt is refused as con.
  if (detail::reserved_device_name(name.substr(0, name.find('.')))) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  return detail::is_csv(name) || detail::ends_with_ignoring_case(name, ".txt");
}

platform::Command save_text_file_command(host::Host& app) {
  return {"save_text_file",
          {{"name", platform::ArgKind::string}, {"content", platform::ArgKind::string}},
          [&app](const platform::Invocation& call, platform::Reply reply) {
            // The page's address belongs to the UI thread: read it here.
            if (!platform::is_main_front_end(*call.window))
              return reply.reject(std::string(caller_refused));
            // The dialog and the disk may block for long, so they stay off the UI thread. The task
            // takes its own copies of the arguments because it can outlive this call.
            app.spawn_blocking([&app, reply = std::move(reply),
                                name = call.args.at("name").get<std::string>(),
                                content = call.args.at("content").get<std::string>()]() mutable {
              auto saved = save_text_detail::save(*app.desktop, name, std::move(content));
              if (!saved) return reply.reject(std::move(saved.error().text));
              reply.resolve(std::move(*saved));
            });
          }};
}

}  // namespace corvane::delivery::save_text
