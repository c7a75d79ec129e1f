/*
 * Keeps running counts of how the servo sync reads went, in total and per servo, and renders them
 * as JSON. record_sync_read_trace() sorts each trace into unsent, late, timed out or missing, then
 * updates the servos' own counters. The summary must come from new_device_communication(), which
 * sets up the counters for the given ids. write() puts the result under one key of a larger
 * report.
 */
#include "gaitd/seam/device_communication.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "zorl_control/body/feetech/read_session.hpp"

namespace gaitd::feetech_read_only {

namespace {

constexpr std::uint8_t kStatusAddress = 56;
constexpr std::uint8_t kStatusLength = 15;

// Stops at the maximum instead of wrapping to 0, which would read as no failures.
void bump(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

json::Value optional_count(const std::optional<std::uint64_t>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

json::Value to_value(const ServoReadCounters& c) {
  return json::Object{{"missing", c.missing},
                      {"timeout", c.timeout},
                      {"consecutive_missing", c.consecutive_missing},
                      {"consecutive_timeout", c.consecutive_timeout},
                      {"last_missing_read", optional_count(c.last_missing_read)},
                      {"last_timeout_read", optional_count(c.last_timeout_read)}};
}

}  // namespace

DeviceCommunication new_device_communication(std::span<const std::uint8_t> servo_ids) {
  DeviceCommunication summary;
  summary.classification = "exclusive-v2";
  summary.session = zorl::SharedText(zorl_control::feetech::new_read_session());
  summary.by_id = ByServoId<ServoReadCounters>(servo_ids);
  return summary;
}

void record_sync_read_trace(DeviceCommunication& summary,
                            const zorl_control::feetech::SyncReadTrace& trace) {
  // Reads of another address or length are left out altogether: neither the totals nor last_trace
  // change.
  if (trace.address != kStatusAddress || trace.length != kStatusLength) return;
  bump(summary.total_reads);
  summary.last_trace = trace;
  // An unsent request counts in total_reads but says nothing about the servos, so their streaks
  // stay as they are.
  if (!trace.request_sent) {
    bump(summary.unsent_reads);
    return;
  }
  // A read that is complete and on time adds to total_reads alone.
  if (trace.missing_ids.empty()) {
    if (trace.complete_but_late) bump(summary.complete_but_late);
  } else {
    bump(trace.deadline_exceeded ? summary.incomplete_timeout_reads : summary.missing_reads);
  }
  // A sorted copy, because binary_search needs order and the trace is const.
  std::vector<std::uint8_t> missing = trace.missing_ids;
  std::ranges::sort(missing);
  // A servo has at most one running streak, and an answer ends both. Starting from zero, a servo
  // absent from read 5 within the deadline and from read 6 past it ends with missing 1, timeout 1,
  // consecutive_missing 0, consecutive_timeout 1, last_missing_read 5 and last_timeout_read 6.
  for (auto& [id, servo] : summary.by_id) {
    if (!std::ranges::binary_search(missing, id)) {
      servo.consecutive_missing = 0;
      servo.consecutive_timeout = 0;
    } else if (trace.deadline_exceeded) {
      bump(servo.timeout);
      bump(servo.consecutive_timeout);
      servo.consecutive_missing = 0;
      // total_reads was already raised for this read, so the number stored is that of the current
      // read, unsent ones included in the count.
      servo.last_timeout_read = summary.total_reads;
    } else {
      bump(servo.missing);
      bump(servo.consecutive_missing);
      servo.consecutive_timeout = 0;
      servo.last_missing_read = summary.total_reads;
    }
  }
}

json::Value to_value(const zorl_control::feetech::SyncReadTrace& trace) {
  json::Array missing(trace.missing_ids.begin(), trace.missing_ids.end());
  return json::Object{{"address", trace.address},
                      {"length", trace.length},
                      {"missing_ids", std::move(missing)},
                      {"bad_checksums", trace.bad_checksums},
                      {"discarded", trace.discarded},
                      {"elapsed_us", trace.elapsed_us},
                      {"rx_bytes", trace.rx_bytes},
                      {"deadline_exceeded", trace.deadline_exceeded},
                      {"complete_but_late", trace.complete_but_late},
                      {"request_sent", trace.request_sent},
                      {"partial_received", trace.partial_received}};
}

json::Value to_value(const DeviceCommunication& summary) {
  json::Object by_id;
  for (const auto& [id, servo] : summary.by_id) {
    // Object keys are strings, so servo 7 appears under "7".
    by_id.insert_or_assign(std::to_string(id), to_value(servo));
  }
  return json::Object{{"classification", summary.classification},
                      {"session", summary.session.view()},
                      {"total_reads", summary.total_reads},
                      {"unsent_reads", summary.unsent_reads},
                      {"complete_but_late", summary.complete_but_late},
                      {"incomplete_timeout_reads", summary.incomplete_timeout_reads},
                      {"missing_reads", summary.missing_reads},
                      {"by_id", std::move(by_id)},
                      {"last_trace", to_value(summary.last_trace)}};
}

void DeviceCommunication::write(json::Object& into) const {
  into.insert_or_assign("device_communication", to_value(*this));
}

}  // namespace gaitd::feetech_read_only
