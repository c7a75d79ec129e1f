#pragma once
// Several sites of one body model posed together, for a caller that needs the
// same few sites on every tick: the bodies their chains share are posed once,
// and each joint is turned once, however many of the sites hang below it.
// Each pose equals `Model::site_pose` of that site, bit for bit.
//
// Built once (the plan is the only allocation); posing allocates nothing. A
// set never changes after construction and may be read from any number of
// threads at once.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "kinematics/model.hpp"
#include "kinematics/pose.hpp"

namespace kinematics {

class SiteSet {
 public:
  // The most bodies the sites' chains may pass through together.
  static constexpr std::size_t MAX_BODIES = 64;

  // Stops the program on a site index at or past the model's site count, or
  // when the chains pass through more than MAX_BODIES bodies.
  SiteSet(std::shared_ptr<const Model> model, std::span<const std::size_t> sites);

  // `out[i]` becomes the pose of `sites()[i]`. `angles` as for
  // `Model::site_pose` (a wrong length aborts the same way); `out` must hold
  // exactly one pose per site.
  void poses(std::span<const double> angles, std::span<Pose> out) const;

  const std::vector<std::size_t>& sites() const { return sites_; }
  const Model& model() const { return *model_; }

 private:
  // One body on the chains, in body order, so a parent is posed first.
  struct Step {
    std::size_t parent_slot;  // NO_PARENT for a child of the root
    Pose local;
    BodyJoint joint;
  };
  // One site: the slot of its body (NO_PARENT for the root) and its own pose.
  struct SiteStep {
    std::size_t body_slot;
    Pose local;
  };
  static constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

  std::shared_ptr<const Model> model_;
  std::vector<std::size_t> sites_;
  std::vector<Step> steps_;
  std::vector<SiteStep> site_steps_;
};

}  // namespace kinematics
