/*
 * Poses a fixed set of sites together, working out a body frame shared by several chains only
 * once. The constructor marks the bodies the chains pass through and renumbers them into a compact
 * list of steps, and poses() replays those steps into a buffer on the stack before composing each
 * site.
 */
#include "kinematics/site_set.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "joint_turn.hpp"
#include "kinematics/precondition.hpp"

namespace kinematics {
namespace {

// Room for the body frames of one posing. Each frame is written before it is
// read, so the room is left unfilled: filling it would cost as much as a few
// of the frames themselves.
class Frames {
 public:
  void set(std::size_t i, const Pose& pose) { std::construct_at(slot(i), pose); }
  // std::launder is needed because the pointer comes from the byte array and not from
  // construct_at().
  const Pose& operator[](std::size_t i) const { return *std::launder(slot(i)); }

 private:
  Pose* slot(std::size_t i) { return reinterpret_cast<Pose*>(bytes_ + i * sizeof(Pose)); }
  const Pose* slot(std::size_t i) const {
    return reinterpret_cast<const Pose*>(bytes_ + i * sizeof(Pose));
  }

  // There is no bounds check on access. The constructor's limit on the number of needed bodies
  // keeps each slot in range.
  alignas(Pose) std::byte bytes_[sizeof(Pose) * SiteSet::MAX_BODIES];
};

}  // namespace

SiteSet::SiteSet(std::shared_ptr<const Model> model, std::span<const std::size_t> sites)
    : model_(std::move(model)), sites_(sites.begin(), sites.end()) {
  const Model& m = *model_;
  const std::size_t bodies = m.body_names().size();
  // Which bodies the chains pass through, the root left out: it stays the identity.
  std::vector<bool> needed(bodies, false);
  for (const std::size_t site : sites_) {
    if (site >= m.site_chains().size()) {
      stop(fmt::format("site index out of bounds: the len is {} but the index is {}",
                       m.site_chains().size(), site));
    }
    for (auto body = std::optional(m.site_bodies()[site]); m.body_parents()[*body];
         body = m.body_parents()[*body]) {
      needed[*body] = true;
    }
  }
  require(static_cast<std::size_t>(std::ranges::count(needed, true)) <= MAX_BODIES,
          "the sites' chains pass through at most SiteSet::MAX_BODIES bodies");
  std::vector<std::size_t> slot_of(bodies, NO_PARENT);
  // Ascending body order puts a parent's step before its children's. For the two feet, the left
  // leg gets slots 0 to 4 and the right leg 5 to 9. The root never gets a slot, so yaw2roll and
  // bearing_roll keep NO_PARENT as their parent slot.
  for (std::size_t body = 0; body < bodies; ++body) {
    if (!needed[body]) continue;
    const std::size_t parent = *m.body_parents()[body];
    slot_of[body] = steps_.size();
    steps_.push_back({slot_of[parent], m.body_transforms()[body], m.body_joints()[body]});
  }
  for (const std::size_t site : sites_) {
    site_steps_.push_back({slot_of[m.site_bodies()[site]], m.site_chains()[site].back().local});
  }
}

void SiteSet::poses(std::span<const double> angles, std::span<Pose> out) const {
  require_equal(angles.size(), model_->num_joints(), "angle slice must cover every joint");
  require_equal(out.size(), sites_.size(), "one pose per site of the set");
  Frames frames;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    Pose pose =
        step.parent_slot == NO_PARENT ? step.local : frames[step.parent_slot].then(step.local);
    pose.rotation = turned(pose.rotation, step.joint, angles);
    frames.set(i, pose);
  }
  for (std::size_t i = 0; i < site_steps_.size(); ++i) {
    const SiteStep& site = site_steps_[i];
    out[i] = site.body_slot == NO_PARENT ? site.local : frames[site.body_slot].then(site.local);
  }
}

}  // namespace kinematics
