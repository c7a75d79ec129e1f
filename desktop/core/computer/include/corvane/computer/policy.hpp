#pragma once
// Computer control's policy: whether a grant lets one action run, and how
// every failure text reaches the relay, as one of twenty codes with a fixed
// public message and, for a request the executor ran, how far it got.
// `check_budget` and `remember_response` run with the core lock held by
// their caller (the worker thread); the rest takes no lock.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/computer/action.hpp"
#include "corvane/computer/computer_state.hpp"
#include "corvane/error.hpp"

namespace corvane::computer {

// How far a request got; input may have reached the application from `dispatch` on.
enum class ExecutionPhase : std::uint8_t {
  observe = 0,
  preflight = 1,
  dispatch = 2,
  post_observe = 3
};

// "observe", "preflight", "dispatch" or "post_observe".
std::string_view phase_name(ExecutionPhase phase);

}  // namespace corvane::computer

namespace corvane::computer::policy {

inline constexpr std::uint64_t grant_max_validity_ms = 60'000;
inline constexpr std::size_t grant_budget = 4'096;  // grants one enablement may spend
inline constexpr std::size_t cached_response_limit = 256;
inline constexpr std::uint64_t elapsed_report_limit_ms = 3'600'000;

inline constexpr const char* grant_expired = "本次操作授权已过期，请重新批准";

// Valid while `now` is before `expires_at` (both Unix ms).
Result<void> check_grant_expiry(std::uint64_t expires_at, std::uint64_t now);

// Tests the grant for `task_id` and spends it: bound to that task, a usable
// id, the task not stopped, not spent before, not expired, ending at most a
// minute from `now`, and room left in the budget; checked in that order. A
// refusal leaves the tables as they were.
Result<void> check_budget(SessionTables& tables, const Grant& grant, std::string_view task_id,
                          std::uint64_t now);

// What the worker knows of a request the executor ran.
struct ExecutionInfo {
  std::chrono::nanoseconds elapsed{0};
  ExecutionPhase phase = ExecutionPhase::preflight;
  std::uint64_t budget_ms = 0;
};

// The code a failure text maps to, byte for byte on the whole text;
// "EXECUTION_FAILED" for every other text.
std::string_view error_code(std::string_view text);

// The failure response frame for `text`; with `info`, an execution block,
// and once input may have been sent the code "OUTCOME_UNKNOWN" with the
// text's own code as `causeCode`. Members in ascending byte order.
nlohmann::json error_message(std::string_view request_id, std::string_view text,
                             std::optional<ExecutionInfo> info = std::nullopt);

// Keeps the first response of each request id, and the latest 256 ids.
void remember_response(SessionTables& tables, const std::string& request_id,
                       nlohmann::json response);

}  // namespace corvane::computer::policy
