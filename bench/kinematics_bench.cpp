// Forward kinematics on the embedded body model, against MuJoCo's
// `mj_kinematics` on the same description and the same configurations, and
// ("fk_eigen_chain") every site's chain against a plain Eigen chain of 4x4
// transforms.
//
// "fk_tick_sites" poses the sites the daemon needs every tick (camera, depth
// sensor, head IMU and both feet) as one `SiteSet`; "fk_all_sites" walks
// every site's chain on its own; "fk_all_bodies" is the all-bodies form. The MuJoCo reference
// computes every body and site at once, which is what it offers. Each call is
// timed in batches of BATCH, ours and the reference's batches interleaved in
// one loop so that both see the same machine: p50/p99/max per call in ns,
// and "ratio_p50" etc. ours over MuJoCo's. "max_error_m" is the largest
// distance between one of our site positions and MuJoCo's over all
// configurations.
#include <benchmark/benchmark.h>
#include <mujoco/mujoco.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kinematics/model.hpp"
#include "kinematics/site_set.hpp"

namespace {

constexpr std::size_t CONFIGURATIONS = 64;
constexpr std::size_t BATCH = 16;
constexpr std::array<std::string_view, 5> TICK_SITES = {"head_camera", "tof", "head_imu",
                                                        "left_foot", "right_foot"};

const kinematics::Model& model() {
  return *kinematics::embedded_model();
}

// Angles drawn within each joint's range, fixed seed.
std::vector<std::vector<double>> configurations() {
  std::mt19937_64 rng(20261218);
  std::vector<std::vector<double>> all(CONFIGURATIONS);
  for (auto& angles : all) {
    for (const auto& range : model().joint_ranges()) {
      std::uniform_real_distribution<double> in(range ? range->lower : -3.0,
                                                range ? range->upper : 3.0);
      angles.push_back(in(rng));
    }
  }
  return all;
}

std::vector<std::size_t> tick_sites() {
  std::vector<std::size_t> sites;
  for (std::string_view name : TICK_SITES) sites.push_back(*model().site_index(name));
  return sites;
}

// The embedded description loaded into MuJoCo, with the free joint of the
// trunk at the identity so that its world frame is our trunk frame.
class MujocoBody {
 public:
  MujocoBody() {
    auto vfs = std::make_unique<mjVFS>();
    mj_defaultVFS(vfs.get());
    const std::string_view text = kinematics::embedded_description();
    mj_makeEmptyFileVFS(vfs.get(), "alpha.xml", static_cast<int>(text.size()));
    std::memcpy(vfs->filedata[mj_findFileVFS(vfs.get(), "alpha.xml")], text.data(), text.size());
    std::array<char, 1000> error{};
    model_ = mj_loadXML("alpha.xml", vfs.get(), error.data(), static_cast<int>(error.size()));
    mj_deleteVFS(vfs.get());
    if (!model_) throw std::runtime_error(error.data());
    data_ = mj_makeData(model_);
    for (std::size_t j = 0; j < model().num_joints(); ++j) {
      const int id = mj_name2id(model_, mjOBJ_JOINT, model().joint_names()[j].c_str());
      qpos_of_joint_.push_back(model_->jnt_qposadr[id]);
    }
    for (std::size_t s = 0; s < model().site_names().size(); ++s) {
      site_of_ours_.push_back(mj_name2id(model_, mjOBJ_SITE, model().site_names()[s].c_str()));
    }
    // The free joint comes first: the trunk at the origin, not turned.
    const std::array<mjtNum, 7> trunk_at_identity = {0, 0, 0, 1, 0, 0, 0};
    std::copy(trunk_at_identity.begin(), trunk_at_identity.end(), data_->qpos);
  }
  ~MujocoBody() {
    mj_deleteData(data_);
    mj_deleteModel(model_);
  }
  MujocoBody(const MujocoBody&) = delete;
  MujocoBody& operator=(const MujocoBody&) = delete;

  void pose(const std::vector<double>& angles) {
    for (std::size_t j = 0; j < angles.size(); ++j) data_->qpos[qpos_of_joint_[j]] = angles[j];
    mj_kinematics(model_, data_);
  }
  kinematics::Vec3 site_position(std::size_t our_site) const {
    const mjtNum* p = data_->site_xpos + 3 * site_of_ours_[our_site];
    return {p[0], p[1], p[2]};
  }
  const mjData* data() const { return data_; }

 private:
  mjModel* model_ = nullptr;
  mjData* data_ = nullptr;
  std::vector<int> qpos_of_joint_;
  std::vector<int> site_of_ours_;
};

double distance(kinematics::Vec3 a, kinematics::Vec3 b) {
  const kinematics::Vec3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// ns per call of every batch.
struct Times {
  std::vector<double> ns;
  double at(double q) {
    std::sort(ns.begin(), ns.end());
    return ns[std::min(ns.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(ns.size())))];
  }
};

template <class F>
double time_batch(F&& call, std::size_t& next) {
  const auto began = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < BATCH; ++i) {
    call(next);
    next = (next + 1) % CONFIGURATIONS;
  }
  const auto took = std::chrono::steady_clock::now() - began;
  return std::chrono::duration<double, std::nano>(took).count() / BATCH;
}

// Runs ours and MuJoCo's batches in turn; `ours` poses configuration i and
// returns the largest distance of its sites from MuJoCo's, given that
// MuJoCo's data holds configuration i.
void compare(benchmark::State& state, bool report_ours,
             const std::function<double(const std::vector<double>&, MujocoBody&)>& error_of,
             const std::function<void(const std::vector<double>&)>& ours) {
  const auto all = configurations();
  MujocoBody mujoco;
  double max_error = 0.0;
  for (const auto& angles : all) {
    mujoco.pose(angles);
    max_error = std::max(max_error, error_of(angles, mujoco));
  }
  Times our_times;
  Times mujoco_times;
  std::size_t ours_next = 0;
  std::size_t mujoco_next = 0;
  for (auto _ : state) {
    our_times.ns.push_back(time_batch([&](std::size_t i) { ours(all[i]); }, ours_next));
    mujoco_times.ns.push_back(time_batch(
        [&](std::size_t i) {
          mujoco.pose(all[i]);
          benchmark::DoNotOptimize(mujoco.data()->site_xpos[0]);
        },
        mujoco_next));
    const double mine = report_ours ? our_times.ns.back() : mujoco_times.ns.back();
    state.SetIterationTime(mine * 1e-9);
  }
  Times& mine = report_ours ? our_times : mujoco_times;
  state.counters["p50_ns"] = mine.at(0.5);
  state.counters["p99_ns"] = mine.at(0.99);
  state.counters["max_ns"] = mine.at(1.0);
  if (report_ours) {
    state.counters["ratio_p50"] = our_times.at(0.5) / mujoco_times.at(0.5);
    state.counters["ratio_p99"] = our_times.at(0.99) / mujoco_times.at(0.99);
    state.counters["ratio_max"] = our_times.at(1.0) / mujoco_times.at(1.0);
    state.counters["max_error_m"] = max_error;
  }
}

double sites_error(const std::vector<std::size_t>& sites, const std::vector<double>& angles,
                   const MujocoBody& mujoco) {
  double worst = 0.0;
  for (std::size_t site : sites) {
    worst = std::max(
        worst, distance(model().site_pose(site, angles).position, mujoco.site_position(site)));
  }
  return worst;
}

void fk_tick_sites(benchmark::State& state, bool report_ours) {
  const auto sites = tick_sites();
  const kinematics::SiteSet set(kinematics::embedded_model(), sites);
  std::array<kinematics::Pose, TICK_SITES.size()> poses;
  compare(
      state, report_ours,
      [&](const std::vector<double>& angles, MujocoBody& mujoco) {
        set.poses(angles, poses);
        double worst = 0.0;
        for (std::size_t i = 0; i < sites.size(); ++i) {
          worst = std::max(worst, distance(poses[i].position, mujoco.site_position(sites[i])));
        }
        return worst;
      },
      [&](const std::vector<double>& angles) {
        set.poses(angles, poses);
        benchmark::DoNotOptimize(poses);
      });
}

void fk_all_sites(benchmark::State& state, bool report_ours) {
  std::vector<std::size_t> sites(model().site_names().size());
  for (std::size_t s = 0; s < sites.size(); ++s) sites[s] = s;
  compare(
      state, report_ours,
      [&](const std::vector<double>& angles, MujocoBody& mujoco) {
        return sites_error(sites, angles, mujoco);
      },
      [&](const std::vector<double>& angles) {
        for (std::size_t site : sites) benchmark::DoNotOptimize(model().site_pose(site, angles));
      });
}

void fk_all_bodies(benchmark::State& state, bool report_ours) {
  compare(
      state, report_ours,
      [&](const std::vector<double>& angles, MujocoBody& mujoco) {
        const auto poses = model().forward_kinematics(angles);
        double worst = 0.0;
        // MuJoCo's body 0 is the world; ours start with the trunk.
        for (std::size_t b = 0; b < poses.size(); ++b) {
          const mjtNum* p = mujoco.data()->xpos + 3 * (b + 1);
          worst = std::max(worst, distance(poses[b].position, {p[0], p[1], p[2]}));
        }
        return worst;
      },
      [&](const std::vector<double>& angles) {
        benchmark::DoNotOptimize(model().forward_kinematics(angles));
      });
}

void fk_tick_sites_ours(benchmark::State& state) {
  fk_tick_sites(state, true);
}
void fk_tick_sites_reference(benchmark::State& state) {
  fk_tick_sites(state, false);
}
void fk_all_sites_ours(benchmark::State& state) {
  fk_all_sites(state, true);
}
void fk_all_sites_reference(benchmark::State& state) {
  fk_all_sites(state, false);
}
void fk_all_bodies_ours(benchmark::State& state) {
  fk_all_bodies(state, true);
}
void fk_all_bodies_reference(benchmark::State& state) {
  fk_all_bodies(state, false);
}

BENCHMARK(fk_tick_sites_ours)->Name("fk_tick_sites/ours")->UseManualTime();
BENCHMARK(fk_tick_sites_reference)->Name("fk_tick_sites/reference")->UseManualTime();
BENCHMARK(fk_all_sites_ours)->Name("fk_all_sites/ours")->UseManualTime();
BENCHMARK(fk_all_sites_reference)->Name("fk_all_sites/reference")->UseManualTime();
BENCHMARK(fk_all_bodies_ours)->Name("fk_all_bodies/ours")->UseManualTime();
BENCHMARK(fk_all_bodies_reference)->Name("fk_all_bodies/reference")->UseManualTime();

// The same chains as 4x4 matrices, converted once: the plain Eigen reference.
Eigen::Matrix4d matrix_of(const kinematics::Pose& pose) {
  const kinematics::Quat& q = pose.rotation;
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  m.topLeftCorner<3, 3>() = Eigen::Quaterniond(q.w, q.x, q.y, q.z).toRotationMatrix();
  m.topRightCorner<3, 1>() = Eigen::Vector3d(pose.position.x, pose.position.y, pose.position.z);
  return m;
}

struct EigenLink {
  Eigen::Matrix4d local;
  bool has_joint;
  std::size_t joint;
  Eigen::Vector3d axis;
};

std::vector<std::vector<EigenLink>> eigen_chains() {
  std::vector<std::vector<EigenLink>> chains;
  for (const auto& chain : model().site_chains()) {
    auto& links = chains.emplace_back();
    for (const kinematics::ChainLink& link : chain) {
      const kinematics::Vec3 a = link.joint.axis;
      links.push_back(
          {matrix_of(link.local), link.joint.present, link.joint.joint, {a.x, a.y, a.z}});
    }
  }
  return chains;
}

void fk_eigen_chain_ours(benchmark::State& state) {
  const std::vector<double> angles = configurations().front();
  const std::size_t sites = model().site_names().size();
  for (auto _ : state) {
    for (std::size_t site = 0; site < sites; ++site) {
      benchmark::DoNotOptimize(model().site_pose(site, angles));
    }
  }
}

void fk_eigen_chain_reference(benchmark::State& state) {
  const std::vector<double> angles = configurations().front();
  const auto chains = eigen_chains();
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

BENCHMARK(fk_eigen_chain_ours)->Name("fk_eigen_chain/ours");
BENCHMARK(fk_eigen_chain_reference)->Name("fk_eigen_chain/reference");

}  // namespace
