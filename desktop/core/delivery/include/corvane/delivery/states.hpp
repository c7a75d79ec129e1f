#pragma once
// File delivery's three managed states, as start-up creates them: no local
// copies known, the saved-downloads record not yet read, no knowledge
// download running.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/cancel_signal.hpp"
#include "corvane/guarded.hpp"

namespace corvane::delivery {

struct LocalCopyIndex {
  static constexpr std::string_view state_name = "LocalCopyIndex";
  Guarded<std::map<std::string, std::filesystem::path>> copies;  // by copy key
};

struct SavedDownloads {
  static constexpr std::string_view state_name = "SavedDownloads";
  using Record = std::map<std::string, std::filesystem::path>;  // download id -> saved path
  // A plain lock on purpose: a holder that failed leaves a whole map
  // behind, and the record goes on with it rather than refusing.
  std::mutex lock;
  std::optional<Record> record;  // absent until first read from its file
};

struct KnowledgeDownloads {
  static constexpr std::string_view state_name = "KnowledgeDownloads";
  // Key -> the writer of the running download's cancel signal; an entry
  // lives exactly while its download runs.
  Guarded<std::map<std::string, CancelWriter>> running;
};

}  // namespace corvane::delivery
