// Our JSON layer against nlohmann-json doing the same work on the same bytes:
// reading and writing a request line, and reading and writing a large result
// (a 15-joint state with lists of floats).
#include <json/reader.hpp>
#include <json/writer.hpp>
#include <rpc/envelope.hpp>
#include <rpc/lines.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kJoints[] = {
    "left_hip_yaw",  "left_hip_roll",  "left_hip_pitch",  "left_knee",  "left_ankle",
    "neck_pitch",    "head_pitch",     "head_yaw",        "head_roll",  "mouth",
    "right_hip_yaw", "right_hip_roll", "right_hip_pitch", "right_knee", "right_ankle"};

const std::string kRequestLine =
    R"({"jsonrpc":"2.0","id":1842,"method":"robot.move","params":{"vx":0.25,"vy":-0.05,"vyaw":0.3}})";

// A fixed, irregular float so that the shortest form needs many digits.
double sample(int series, int joint) {
  return (series * 15 + joint) * 0.0137 - 1.1 + joint * 1e-9;
}

// The state result as text, built once with our writer; both readers parse it.
json::Value state_value() {
  json::Object state;
  json::Array names;
  for (const char* n : kJoints) names.emplace_back(n);
  state.insert_or_assign("joints", std::move(names));
  const char* series[] = {"position", "velocity", "effort", "target", "position_raw", "error"};
  for (int s = 0; s < 6; ++s) {
    json::Array values;
    for (int j = 0; j < 15; ++j) values.emplace_back(sample(s, j));
    state.insert_or_assign(series[s], std::move(values));
  }
  json::Array temperature;
  for (int j = 0; j < 15; ++j) temperature.emplace_back(30 + j);
  state.insert_or_assign("temperature", std::move(temperature));
  state.insert_or_assign("imu",
                         json::Object{{"quat", json::Array{0.9990482, 0.0123, -0.0412, 0.0021}},
                                      {"gyro", json::Array{0.0011, -0.0203, 0.00051}},
                                      {"accel", json::Array{0.12, -0.03, 9.8066}}});
  state.insert_or_assign("mode", "walk");
  state.insert_or_assign("tick", 1234567);
  state.insert_or_assign("t", 1734387201.125);
  state.insert_or_assign("enabled", true);
  return json::Value(std::move(state));
}

const std::string kStateText = json::to_string(state_value());

// The same requirement the wire reader has: fail the run rather than measure a wrong answer.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "json_bench: %s\n", what);
    std::abort();
  }
}

void request_read_ours(benchmark::State& st) {
  for (auto _ : st) {
    auto r = rpc::Request::read(kRequestLine);
    require(r.has_value(), "request not read");
    benchmark::DoNotOptimize(r);
  }
}

void request_read_reference(benchmark::State& st) {
  for (auto _ : st) {
    auto j = nlohmann::json::parse(kRequestLine);
    auto jsonrpc = j.at("jsonrpc").get<std::string>();
    auto id = j.at("id").get<std::uint64_t>();
    auto method = j.at("method").get<std::string>();
    auto params = j.at("params");
    benchmark::DoNotOptimize(jsonrpc);
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(method);
    benchmark::DoNotOptimize(params);
  }
}

void request_write_ours(benchmark::State& st) {
  rpc::Request request = *rpc::Request::read(kRequestLine);
  for (auto _ : st) {
    std::string line = rpc::request_line(request);
    benchmark::DoNotOptimize(line);
  }
}

void request_write_reference(benchmark::State& st) {
  nlohmann::ordered_json request = nlohmann::ordered_json::parse(kRequestLine);
  for (auto _ : st) {
    std::string line = request.dump();
    line.push_back('\n');
    benchmark::DoNotOptimize(line);
  }
}

void state_read_ours(benchmark::State& st) {
  for (auto _ : st) {
    auto v = json::parse(kStateText);
    require(v.has_value(), "state not read");
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kStateText.size()));
}

void state_read_reference(benchmark::State& st) {
  for (auto _ : st) {
    auto v = nlohmann::json::parse(kStateText);
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kStateText.size()));
}

void state_write_ours(benchmark::State& st) {
  json::Value state = state_value();
  rpc::Id id = rpc::Id::number(77);
  for (auto _ : st) {
    std::string line = rpc::result_line(id, state);
    benchmark::DoNotOptimize(line);
  }
}

void state_write_reference(benchmark::State& st) {
  nlohmann::ordered_json reply;
  reply["jsonrpc"] = "2.0";
  reply["id"] = 77;
  reply["result"] = nlohmann::json::parse(kStateText);
  for (auto _ : st) {
    std::string line = reply.dump();
    line.push_back('\n');
    benchmark::DoNotOptimize(line);
  }
}

}  // namespace

BENCHMARK(request_read_ours)->Name("request_read/ours");
BENCHMARK(request_read_reference)->Name("request_read/reference");
BENCHMARK(request_write_ours)->Name("request_write/ours");
BENCHMARK(request_write_reference)->Name("request_write/reference");
BENCHMARK(state_read_ours)->Name("state_read/ours");
BENCHMARK(state_read_reference)->Name("state_read/reference");
BENCHMARK(state_write_ours)->Name("state_write/ours");
BENCHMARK(state_write_reference)->Name("state_write/reference");
