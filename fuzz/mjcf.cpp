// Robot descriptions are outside input: any bytes must parse or fail cleanly,
// and a description that parses must give poses for every body and site.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kinematics/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto model = kinematics::Model::from_mjcf(text);
  if (!model) return 0;
  const std::vector<double> zeros(model->num_joints(), 0.0);
  const auto poses = model->forward_kinematics(zeros);
  volatile double sink = 0.0;
  for (const auto& pose : poses) sink = sink + pose.position.x;
  for (std::size_t site = 0; site < model->site_names().size(); ++site) {
    sink = sink + model->site_pose(site, zeros).position.z;
  }
  return 0;
}
