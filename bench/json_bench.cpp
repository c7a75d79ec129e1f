// Our JSON layer against nlohmann-json doing the same work on the same bytes:
// reading and writing a request line, and reading and writing a robot state
// line as the daemon writes it (every member, 17-digit floats); the state
// line is read by simdjson's DOM parser too, the fastest reader at hand.
#include <json/reader.hpp>
#include <json/writer.hpp>
#include <rpc/envelope.hpp>
#include <rpc/lines.hpp>

#include <rpc/robot_state.hpp>

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "robot_state_sample.hpp"

namespace {

const std::string kRequestLine =
    R"({"jsonrpc":"2.0","id":1842,"method":"robot.move","params":{"vx":0.25,"vy":-0.05,"vyaw":0.3}})";

// A state line as the daemon writes it to a subscriber.
const std::string kStateLine = rpc::robot_state_line(bench::full_state());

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
    auto v = json::parse(kStateLine);
    require(v.has_value(), "state not read");
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kStateLine.size()));
}

// The fraction of one core that reading 50 such lines a second takes.
void count_core_at_50hz(benchmark::State& st) {
  st.counters["core_at_50hz"] = benchmark::Counter(static_cast<double>(st.iterations()) / 50,
                                                   benchmark::Counter::kIsRate |
                                                       benchmark::Counter::kInvert);
}

// A 50 Hz subscription read as the terminal tool reads it: each line into a
// notification, then into the typed record.
void state_stream_ours(benchmark::State& st) {
  for (auto _ : st) {
    auto notification = rpc::Request::read(kStateLine);
    require(notification.has_value(), "notification not read");
    auto state = rpc::RobotState::from_notification(*notification);
    require(state.has_value(), "state record not read");
    benchmark::DoNotOptimize(state);
  }
  count_core_at_50hz(st);
}

void state_stream_reference(benchmark::State& st) {
  for (auto _ : st) {
    auto v = nlohmann::json::parse(kStateLine);
    benchmark::DoNotOptimize(v);
  }
  count_core_at_50hz(st);
}

void state_read_reference(benchmark::State& st) {
  for (auto _ : st) {
    auto v = nlohmann::json::parse(kStateLine);
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kStateLine.size()));
}

// As simdjson is meant to be used: one parser and a padded copy of the text,
// both kept from call to call.
void state_read_simdjson(benchmark::State& st) {
  simdjson::dom::parser parser;
  const simdjson::padded_string text(kStateLine);
  for (auto _ : st) {
    simdjson::dom::element v;
    require(parser.parse(text).get(v) == simdjson::SUCCESS, "state not read by simdjson");
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kStateLine.size()));
}

json::Value state_params() {
  return *json::parse(kStateLine)->as_object().find("params");
}

void state_write_ours(benchmark::State& st) {
  const json::Value state = state_params();
  const rpc::Id id = rpc::Id::number(77);
  for (auto _ : st) {
    std::string line = rpc::result_line(id, state);
    benchmark::DoNotOptimize(line);
  }
}

void state_write_reference(benchmark::State& st) {
  nlohmann::ordered_json reply;
  reply["jsonrpc"] = "2.0";
  reply["id"] = 77;
  reply["result"] = nlohmann::ordered_json::parse(kStateLine)["params"];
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
BENCHMARK(state_stream_ours)->Name("state_stream/ours");
BENCHMARK(state_stream_reference)->Name("state_stream/reference");
BENCHMARK(state_read_ours)->Name("state_read_simdjson/ours");
BENCHMARK(state_read_simdjson)->Name("state_read_simdjson/reference");
BENCHMARK(state_write_ours)->Name("state_write/ours");
BENCHMARK(state_write_reference)->Name("state_write/reference");
