/*
 * Records the status of numbered startup steps in one shared JSON document, under "steps" by step
 * number. Preparing builds a changed copy of the document, or none when the step already reads the
 * same; publishing puts that copy in place and logs it. A publish that is refused prepares again
 * from the current document, so the other steps' entries are kept.
 */
#include "gaitd/seam/startup_status.hpp"

#include <string>

#include "zorl/log.hpp"

namespace gaitd::startup_status {

PreparedStep prepare(SharedState& shared, std::uint8_t step, std::string_view status,
                     std::string_view detail) {
  if (status == "waiting") {
    // Cuts the tail so that a waiting step whose text differs only there compares equal and is not
    // published again: "no reply; request_sent=7" becomes "no reply".
    if (auto cut = detail.find("; request_sent="); cut != std::string_view::npos) {
      detail = detail.substr(0, cut);
    }
  }
  PreparedStep prepared(step, status, detail);
  const json::Value entry = json::Object{{"detail", detail}, {"status", status}};
  const std::string name = std::to_string(step);

  // Each step has one writing thread, so an entry seen equal here is still
  // equal when it is published; steps of other threads are merged, never lost.
  const auto current = shared.startup.borrow();
  if (const auto* document = current->if_object()) {
    const auto* steps = document->find("steps");
    const auto* held = steps && steps->is_object() ? steps->as_object().find(name) : nullptr;
    if (held && *held == entry) return prepared;
  }
  prepared.document_ = shared.startup.prepare([&](json::Value& document) {
    if (!document.is_object()) document = json::Object{};
    auto& object = document.as_object();
    auto& steps = object["steps"];
    if (!steps.is_object()) steps = json::Object{};
    steps.as_object().insert_or_assign(name, entry);
    object.insert_or_assign("build", BUILD_ID);
  });
  return prepared;
}

void publish(SharedState& shared, PreparedStep prepared) {
  // No document means nothing changed, so there is neither a publish nor a log line.
  if (!prepared.document_) return;
  while (!shared.startup.publish(std::move(*prepared.document_))) {
    prepared = prepare(shared, prepared.step_, prepared.status_, prepared.detail_);
    // The retry may find the entry already in place, and then there is nothing left to do.
    if (!prepared.document_) return;
  }
  zorl::log::info(
      zorl::log::daemon_target, "startup status",
      {{"step", prepared.step_}, {"status", prepared.status_}, {"detail", prepared.detail_}});
}

void publish(SharedState& shared, std::uint8_t step, std::string_view status,
             std::string_view detail) {
  publish(shared, prepare(shared, step, status, detail));
}

}  // namespace gaitd::startup_status
