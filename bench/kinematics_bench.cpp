// Forward kinematics of every site for one set of joint angles: our chain walk
// over quaternions beside a plain Eigen chain of 4x4 transforms over the same
// model and angles.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <vector>

#include "kinematics/model.hpp"

namespace {

std::vector<double> walking_angles(const kinematics::Model& model) {
  std::vector<double> angles(model.num_joints());
  for (std::size_t i = 0; i < angles.size(); ++i) angles[i] = 0.05 * static_cast<double>(i) - 0.3;
  return angles;
}

Eigen::Matrix4d matrix_of(const kinematics::Pose& pose) {
  const kinematics::Quat& q = pose.rotation;
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  m.topLeftCorner<3, 3>() = Eigen::Quaterniond(q.w, q.x, q.y, q.z).toRotationMatrix();
  m.topRightCorner<3, 1>() = Eigen::Vector3d(pose.position.x, pose.position.y, pose.position.z);
  return m;
}

// The same chains as 4x4 matrices, converted once.
struct EigenLink {
  Eigen::Matrix4d local;
  bool has_joint;
  std::size_t joint;
  Eigen::Vector3d axis;
};

std::vector<std::vector<EigenLink>> eigen_chains(const kinematics::Model& model) {
  std::vector<std::vector<EigenLink>> chains;
  for (const auto& chain : model.site_chains()) {
    auto& links = chains.emplace_back();
    for (const kinematics::ChainLink& link : chain) {
      const kinematics::Vec3 a = link.joint.axis;
      links.push_back(
          {matrix_of(link.local), link.joint.present, link.joint.joint, {a.x, a.y, a.z}});
    }
  }
  return chains;
}

void fk_all_sites_ours(benchmark::State& state) {
  const kinematics::Model& model = *kinematics::embedded_model();
  const std::vector<double> angles = walking_angles(model);
  const std::size_t sites = model.site_names().size();
  for (auto _ : state) {
    for (std::size_t site = 0; site < sites; ++site) {
      benchmark::DoNotOptimize(model.site_pose(site, angles));
    }
  }
}

void fk_all_sites_reference(benchmark::State& state) {
  const kinematics::Model& model = *kinematics::embedded_model();
  const std::vector<double> angles = walking_angles(model);
  const auto chains = eigen_chains(model);
  for (auto _ : state) {
    for (const auto& chain : chains) {
      Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
      for (const EigenLink& link : chain) {
        pose = pose * link.local;
        if (link.has_joint) {
          Eigen::Matrix4d turn = Eigen::Matrix4d::Identity();
          turn.topLeftCorner<3, 3>() =
              Eigen::AngleAxisd(angles[link.joint], link.axis).toRotationMatrix();
          pose = pose * turn;
        }
      }
      benchmark::DoNotOptimize(pose);
    }
  }
}

BENCHMARK(fk_all_sites_ours)->Name("fk_all_sites/ours");
BENCHMARK(fk_all_sites_reference)->Name("fk_all_sites/reference");

}  // namespace
