/*
 * Builds the records of the raw stream, each as one framed string: metadata, channel, service and
 * health. framed_object() is the shared path of the last three: it starts the record, encodes an
 * object whose members a callback writes, then frames it. The metadata record has the same start
 * and end but carries JSON text between them. The write_* functions add one named member to an
 * object that the caller has open, so a record can combine several; they return no error, which
 * comes out when the object is finished.
 */
#include "gaitd/telemetry/raw_records.hpp"

#include <utility>

#include "gaitd/telemetry/bus_blocks.hpp"
#include "gaitd/telemetry/control_status.hpp"
#include "gaitd/telemetry/raw_frame.hpp"
#include "gaitd/telemetry/sensing_blocks.hpp"
#include "gaitd/telemetry/telemetry_geometry.hpp"
#include "json/writer.hpp"
#include "member_forms.hpp"

namespace gaitd::raw_stream {
namespace {

// The record's body appended by `members`, then framed.
template <class Members>
zorl::Result<std::string> framed_object(RecordKind kind, Members&& members) {
  // start_record() reserves the length bytes and sets the kind, and frame_record() fills in the
  // length, so it must come last. The kind byte counts too: a body of 10 bytes gives a length of
  // 11.
  std::string record = start_record(kind);
  if (auto written = raw_codec::write_object(record, std::forward<Members>(members)); !written) {
    return std::unexpected(written.error());
  }
  return frame_record(std::move(record));
}

}  // namespace

json::Value kinematics_description(const kinematics::Model& model) {
  json::Array bodies;
  const auto& names = model.body_names();
  // Names, parents, joints and rest transforms are parallel lists, read at the same index. A body
  // without a parent gets an explicit null, whereas ModelInfo::write() leaves that key out of its
  // skeleton.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& parent = model.body_parents()[i];
    bodies.push_back(
        json::Object{{"joint", telemetry_geometry::joint_json(model.body_joints()[i])},
                     {"name", names[i]},
                     {"parent", parent ? json::Value(*parent) : json::Value()},
                     {"rest", telemetry_geometry::pose_state(model.body_transforms()[i]).write()}});
  }
  json::Object sites;
  // The non-const reference lets each name and its links be moved out of the chain. If two chains
  // had the same site, the later one would win.
  for (auto& chain : telemetry_geometry::site_chains(model, telemetry_geometry::HEAD_SITES)) {
    sites.insert_or_assign(std::move(chain.site), std::move(chain.links));
  }
  const auto& joints = model.joint_names();
  return json::Object{
      {"bodies", std::move(bodies)},
      {"head_joints", json::Array(telemetry::HEAD_JOINTS.begin(), telemetry::HEAD_JOINTS.end())},
      {"joint_names", json::Array(joints.begin(), joints.end())},
      {"schema", KINEMATICS_SCHEMA},
      {"sensor_in_cv2", json::Array{0.5, 0.5, -0.5, 0.5}},
      {"site_to_cv2", json::Array{0.5, -0.5, 0.5, -0.5}},
      {"sites", std::move(sites)}};
}

zorl::Result<std::string> metadata_record(const MetadataSources& s) {
  // The snapshot pointer may be null, so it is tested before has_bus_status() looks through it.
  // Without bus status the bus channel stays in the record as an empty object.
  const bool bus = s.snapshot && has_bus_status(*s.snapshot);
  const json::Value metadata = json::Object{
      {"calibration", s.calibration ? *s.calibration : json::Value()},
      {"capabilities", to_value(s.capabilities)},
      {"channels",
       json::Object{{"bus", bus ? bus_metadata(*s.snapshot) : json::Value(json::Object{})},
                    {"state", json::Object{}}}},
      {"kinematics", s.kinematics},
      {"model", s.model.write()},
      {"schema", RAW_SCHEMA}};
  std::string record = start_record(RecordKind::metadata);
  // Appends JSON text behind the kind byte; the other records here use the raw codec for their
  // body.
  json::write(record, metadata);
  return frame_record(std::move(record));
}

// Parts that may be missing are left out together with their key: the optional blocks, and
// velocities, currents_ma, skeleton and limited_by when they are empty. joints and targets are
// written even when empty, so a reader can meet an empty array there. The tests come before
// member(), because a key that is written needs a value after it.
void write_state(raw_codec::ObjectWriter& record, const rpc::RobotState& s) {
  record.member("state").object([&](raw_codec::ObjectWriter& o) {
    o.member("t").f64(s.t);
    o.member("move").object([&](raw_codec::ObjectWriter& move) {
      move.member("requested").vec3(s.move.requested);
      move.member("applied").vec3(s.move.applied);
      if (!s.move.limited_by.empty()) {
        move.member("limited_by").array([&](raw_codec::ArrayWriter& a) {
          for (const auto& reason : s.move.limited_by) a.element().text(reason);
        });
      }
    });
    o.member("head").quat(s.head);
    o.member("policy").text(s.policy);
    telemetry::write_safety(o, s.safety);
    telemetry::write_loop(o, s.loop);
    o.member("joints").f64_list(s.joints);
    o.member("targets").f64_list(s.targets);
    if (!s.velocities.empty()) o.member("velocities").f64_list(s.velocities);
    if (!s.currents_ma.empty()) o.member("currents_ma").f64_list(s.currents_ma);
    telemetry::write_odom(o, s.odom);
    if (s.theremin) telemetry::write_theremin(o, *s.theremin);
    if (s.chorale) telemetry::write_chorale(o, *s.chorale);
    o.member("t_ns").unsigned_int(s.t_ns);
    if (s.imu) telemetry::write_imu(o, *s.imu);
    if (s.frames) telemetry::write_frames(o, *s.frames);
    if (!s.skeleton.empty()) telemetry::write_skeleton(o, s.skeleton);
  });
}

zorl::Result<std::string> channel_record(const RobotSnapshot& snapshot) {
  return framed_object(RecordKind::channel, [&](raw_codec::ObjectWriter& o) {
    // The two parts are independent. With neither, the record still goes out, holding an empty
    // object.
    if (snapshot.state) write_state(o, *snapshot.state);
    if (has_bus_status(snapshot)) write_control_status(o, snapshot);
  });
}

void write_native_bus_report(raw_codec::ObjectWriter& record,
                             const commissioning::NativeBusReport& r) {
  record.member("bus").object([&](raw_codec::ObjectWriter& o) {
    o.member("build").text(r.build);
    o.member("port").text(r.port);
    o.member("mode").text(r.mode);
    o.member("phase").text(r.phase);
    o.member("session").unsigned_int(r.session);
    o.member("target_hz").f64(r.target_hz);
    o.member("achieved_hz").f64(r.achieved_hz);
    o.member("total_cycles").unsigned_int(r.total_cycles);
    o.member("total_success").unsigned_int(r.total_success);
    o.member("total_communication_failures").unsigned_int(r.total_communication_failures);
    // Numeric IDs become text keys: a count of 3 for ID 12 is sent as "12" with the value 3.
    o.member("errors_by_id").id_counts(r.errors_by_id);
    telemetry::write_device_communication(o, r.device_communication);
    // put_raw() picks the writer by the type of the field, so an empty optional would go out as
    // null.
    telemetry::forms::put_raw(o.member("last_cycle_error"), r.last_cycle_error);
    telemetry::write_cycle_failure(o, r.last_failure);
    telemetry::write_last_sample(o, r.last_sample);
    o.member("calibrated").boolean(r.calibrated);
    o.member("imu_mount_verified").boolean(r.imu_mount_verified);
    o.member("torque_state").text(r.torque_state);
    telemetry::forms::put_raw(o.member("torque_off_pending"), r.torque_off_pending);
    o.member("power_pending").boolean(r.power_pending);
    telemetry::write_motion(o, r.motion);
    o.member("policy_motion_enabled").boolean(r.policy_motion_enabled);
    o.member("updated_at_us").unsigned_int(r.updated_at_us);
  });
}

zorl::Result<std::string> service_record(const commissioning::NativeBusReport* report,
                                         const json::Value* status) {
  return framed_object(RecordKind::channel, [&](raw_codec::ObjectWriter& o) {
    // A report wins if both are given, and either one goes under the same key. With neither, the
    // object is empty.
    if (report) {
      write_native_bus_report(o, *report);
    } else if (status) {
      o.member("bus").json(*status);
    }
  });
}

// Optional sections without data are left out with their key. Inside a section that is present, a
// missing value can still be sent as null, as achieved_hz is.
void write_health(raw_codec::ObjectWriter& record, const rpc::HealthResult& h) {
  record.member("health").object([&](raw_codec::ObjectWriter& o) {
    o.member("healthy").boolean(h.healthy);
    // Sent only when true, so a missing key means false.
    if (h.degraded) o.member("degraded").boolean(true);
    if (h.reason) o.member("reason").text(*h.reason);
    if (h.battery) {
      o.member("battery").object([&](raw_codec::ObjectWriter& b) {
        b.member("volts").f64(h.battery->volts);
        b.member("percent").f64(h.battery->percent);
      });
    }
    if (h.motors) {
      o.member("motors").object([&](raw_codec::ObjectWriter& m) {
        m.member("hottest").text(h.motors->hottest);
        m.member("max_c").f64(h.motors->max_c);
        m.member("mean_c").f64(h.motors->mean_c);
      });
    }
    if (h.cpu_temp_c) o.member("cpu_temp_c").f64(*h.cpu_temp_c);
    if (h.cpu_throttle) {
      o.member("cpu_throttle").object([&](raw_codec::ObjectWriter& t) {
        t.member("level").unsigned_int(h.cpu_throttle->level);
        t.member("max_level").unsigned_int(h.cpu_throttle->max_level);
        t.member("khz").unsigned_int(h.cpu_throttle->khz);
        t.member("max_khz").unsigned_int(h.cpu_throttle->max_khz);
      });
    }
    if (h.control_loop) {
      o.member("control_loop").object([&](raw_codec::ObjectWriter& l) {
        l.member("target_hz").f64(h.control_loop->target_hz);
        l.member("achieved_hz").optional_f64(h.control_loop->achieved_hz);
        l.member("ticks").unsigned_int(h.control_loop->ticks);
        l.member("missed").unsigned_int(h.control_loop->missed);
        l.member("last_tick_age_ms").unsigned_int(h.control_loop->last_tick_age_ms);
      });
    }
    // The stream keeps the IMU inside "bus", where robot.health has it beside.
    o.member("bus").object([&](raw_codec::ObjectWriter& b) {
      b.member("consecutive_errors").unsigned_int(h.bus.consecutive_errors);
      b.member("startup_failures").unsigned_int(h.bus.startup_failures);
      // The imu key is written whether or not h.imu holds a value, unlike the optional sections
      // above.
      b.member("imu").optional_object(
          h.imu, [](raw_codec::ObjectWriter& i, const rpc::ImuHealth& imu) {
            i.member("ready").boolean(imu.ready);
            i.member("stale_blocks").unsigned_int(imu.stale_blocks);
            i.member("consecutive_stale_blocks").unsigned_int(imu.consecutive_stale_blocks);
          });
    });
  });
}

zorl::Result<std::string> health_record(const rpc::HealthResult& health, const json::Value& system,
                                        const Capabilities& capabilities,
                                        const json::Value* calibration) {
  return framed_object(RecordKind::health, [&](raw_codec::ObjectWriter& o) {
    write_health(o, health);
    // system is already a JSON tree; json() encodes it and turns floats that are not finite into
    // null.
    o.member("system").json(system);
    write_capabilities(o, capabilities);
    // No calibration means no key here, whereas metadata_record() sends null.
    if (calibration) o.member("calibration").json(*calibration);
  });
}

}  // namespace gaitd::raw_stream
