#pragma once
// File delivery's three managed states, as start-up creates them: no local
// copies known, the saved-downloads record not yet read, no knowledge
// download running.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/delivery/cancel_signal.hpp"
#include "corvane/guarded.hpp"

namespace corvane::delivery {

struct LocalCopyIndex {
  static constexpr std::string_view state_name = "LocalCopyIndex";
  Guarded<std::map<std::string, std::filesystem::path>> copies;  // by copy key
};

struct SavedDownloads {
  static constexpr std::string_view state_name = "SavedDownloads";
  // Download id -> saved path; absent until first read from its file.
  Guarded<std::optional<std::map<std::string, std::filesystem::path>>> record;
};

struct KnowledgeDownloads {
  static constexpr std::string_view state_name = "KnowledgeDownloads";
  // Key -> the writer of the running download's cancel signal; an entry
  // lives exactly while its download runs.
  Guarded<std::map<std::string, download::CancelWriter>> running;
};

}  // namespace corvane::delivery
