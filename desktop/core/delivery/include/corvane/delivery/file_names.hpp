#pragma once
// What a downloaded document is called: a name from the response's
// Content-Disposition, the URL or the page, cleaned of what a Windows file
// name may not hold, and a free variant of it in a folder. Pure functions
// except `unique_path`, which looks at the folder; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::delivery {

namespace content_disposition {

// The first name that comes out non-empty: the header's "filename*="
// (percent-decoded UTF-8), its plain "filename=", the URL's first query
// parameter "path" (last path component), the page's `name`, and finally
// "download.bin". Never empty. With no header it gives the save dialog's
// suggested name.
std::string filename(std::optional<std::string_view> disposition, std::string_view url,
                     std::string_view name);

}  // namespace content_disposition

namespace download {

inline constexpr std::string_view fallback_file_name = "download.bin";

// The last "/" or "\" component of `text`, without control characters,
// `"*:<>?|`, surrounding white space and then surrounding dots. May be
// empty; device names such as CON stay as they are. Ill-formed UTF-8 is
// repaired first.
std::string sanitize_file_name(std::string_view text);

// `folder / name` when nothing is there, else the first free of
// "stem (1).ext" to "stem (999).ext" (the extension from the last dot on,
// none when the only dot leads). Nothing when all of them are taken. A
// dangling link counts as taken.
std::optional<std::filesystem::path> unique_path(const std::filesystem::path& folder,
                                                 std::string_view name);

}  // namespace download
}  // namespace corvane::delivery
