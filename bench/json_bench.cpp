// Our JSON layer against nlohmann-json doing the same work on the same bytes,
// and our reader against simdjson's DOM parser, the fastest reader at hand.
// Read: a state line as the daemon writes it with every member present
// (17-digit floats), a state line as the fake body's daemon writes it with a
// policy driving, a request line and a generated document of about 1 MB; each
// by ours, nlohmann-json ("reference") and simdjson. The run ends with a table
// of those readings side by side as ratios, of the best and of the median of
// the repetitions, and each reader's p50, p99 and max over the repetitions. The
// machine is shared: pin the run and interleave the repetitions, as in
//   taskset -c 3 json_bench --benchmark_repetitions=10
//     --benchmark_enable_random_interleaving=true --benchmark_filter='_read/|_parse/'
//
// `json_bench --count <reading> <reader> <parses>` only parses, inside
// `counted_parses`, for bench/json_instructions to count under callgrind.
#include <json/reader.hpp>
#include <json/writer.hpp>
#include <rpc/envelope.hpp>
#include <rpc/lines.hpp>
#include <rpc/robot_state.hpp>

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fake_state_line.hpp"
#include "robot_state_sample.hpp"

namespace {

const std::string kRequestLine =
    R"({"jsonrpc":"2.0","id":1842,"method":"robot.move","params":{"vx":0.25,"vy":-0.05,"vyaw":0.3}})";

// The same requirement the wire reader has: fail the run rather than measure a wrong answer.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "json_bench: %s\n", what);
    std::abort();
  }
}

// About 1 MB of records of every kind of value: short and long strings with
// escapes and non-ASCII text, integers of both signs, floats short and long,
// nested arrays and objects, literals. Fixed, so every run reads the same bytes.
std::string one_megabyte_document() {
  json::Array records;
  std::size_t size = 0;
  for (int i = 0; size < (1u << 20); ++i) {
    json::Array samples;
    for (int k = 0; k < 12; ++k) samples.emplace_back((i * 12 + k) * 0.0137 - 1.1 + k * 1e-9);
    json::Object record{
        {"id", i},
        {"delta", -3 * i - 1},
        {"name", "joint_" + std::to_string(i % 15)},
        {"note", i % 3 == 0 ? json::Value("a \"quoted\" remark\twith a tab — 步行 ✓")
                            : json::Value(nullptr)},
        {"enabled", i % 2 == 0},
        {"gain", 0.25 * (i % 7)},
        {"samples", std::move(samples)},
        {"limits", json::Object{{"low", -1.5}, {"high", 2.75}, {"unit", "rad"}}},
        {"tags", json::Array{"walk", "stand", std::to_string(i)}},
        {"stamp_ns", std::uint64_t{8'123'456'789'012} + static_cast<std::uint64_t>(i) * 20'000'000},
    };
    const json::Value value(std::move(record));
    size += json::to_string(value).size() + 1;
    records.push_back(value);
  }
  return json::to_string(json::Value(std::move(records)));
}

// One text that every reader reads.
struct Reading {
  const char* name;
  std::string text;
  simdjson::padded_string padded;
};

std::vector<Reading>& readings() {
  static std::vector<Reading> all = [] {
    std::vector<Reading> out;
    auto add = [&out](const char* name, std::string text) {
      simdjson::padded_string padded(text);
      out.push_back({name, std::move(text), std::move(padded)});
    };
    add("state_read", rpc::robot_state_line(bench::full_state()));
    add("fake_state_read", std::string(bench::kFakeStateLine));
    add("request_parse", kRequestLine);
    add("document_read", one_megabyte_document());
    return out;
  }();
  return all;
}

const Reading& reading(std::string_view name) {
  for (const Reading& r : readings()) {
    if (name == r.name) return r;
  }
  std::fprintf(stderr, "json_bench: no reading named %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::exit(2);
}

// The three readers, each as meant to be used: simdjson with one parser and a
// padded copy of the text, both kept from call to call.
void parse_ours(const Reading& r) {
  auto v = json::parse(r.text);
  require(v.has_value(), "not read by ours");
  benchmark::DoNotOptimize(v);
}

void parse_reference(const Reading& r) {
  auto v = nlohmann::json::parse(r.text);
  benchmark::DoNotOptimize(v);
}

void parse_simdjson(const Reading& r) {
  static simdjson::dom::parser parser;
  simdjson::dom::element v;
  require(parser.parse(r.padded).get(v) == simdjson::SUCCESS, "not read by simdjson");
  benchmark::DoNotOptimize(v);
}

using Reader = void (*)(const Reading&);

struct NamedReader {
  const char* name;
  Reader read;
};
constexpr NamedReader kReaders[] = {
    {"ours", parse_ours}, {"reference", parse_reference}, {"simdjson", parse_simdjson}};

void read_bench(benchmark::State& st, const Reading* r, Reader read) {
  read(*r);  // simdjson's parser takes its capacity outside the loop
  for (auto _ : st) read(*r);
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * r->text.size()));
}

// The typed envelope read straight from text, against nlohmann-json's tree and getters.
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

// The fraction of one core that reading 50 such lines a second takes.
void count_core_at_50hz(benchmark::State& st) {
  st.counters["core_at_50hz"] =
      benchmark::Counter(static_cast<double>(st.iterations()) / 50,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A 50 Hz subscription read as the terminal tool reads it: each line into a
// notification, then into the typed record.
void state_stream_ours(benchmark::State& st) {
  const std::string& line = reading("state_read").text;
  for (auto _ : st) {
    auto notification = rpc::Request::read(line);
    require(notification.has_value(), "notification not read");
    auto state = rpc::RobotState::from_notification(*notification);
    require(state.has_value(), "state record not read");
    benchmark::DoNotOptimize(state);
  }
  count_core_at_50hz(st);
}

void state_stream_reference(benchmark::State& st) {
  const std::string& line = reading("state_read").text;
  for (auto _ : st) {
    auto v = nlohmann::json::parse(line);
    benchmark::DoNotOptimize(v);
  }
  count_core_at_50hz(st);
}

json::Value state_params() {
  return *json::parse(reading("state_read").text)->as_object().find("params");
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
  reply["result"] = nlohmann::ordered_json::parse(reading("state_read").text)["params"];
  for (auto _ : st) {
    std::string line = reply.dump();
    line.push_back('\n');
    benchmark::DoNotOptimize(line);
  }
}

void register_benchmarks() {
  BENCHMARK(request_read_ours)->Name("request_read/ours");
  BENCHMARK(request_read_reference)->Name("request_read/reference");
  BENCHMARK(request_write_ours)->Name("request_write/ours");
  BENCHMARK(request_write_reference)->Name("request_write/reference");
  for (const Reading& r : readings()) {
    for (const NamedReader& reader : kReaders) {
      benchmark::RegisterBenchmark((std::string(r.name) + "/" + reader.name).c_str(), read_bench,
                                   &r, reader.read);
    }
  }
  BENCHMARK(state_stream_ours)->Name("state_stream/ours");
  BENCHMARK(state_stream_reference)->Name("state_stream/reference");
  BENCHMARK(state_write_ours)->Name("state_write/ours");
  BENCHMARK(state_write_reference)->Name("state_write/reference");
}

// The console's report, then the readings' best times side by side, then
// each reader's p50, p99 and max over the repetitions.
class ReadingsTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      times_[run.benchmark_name()].push_back(run.GetAdjustedCPUTime() * factor(run.time_unit));
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-16s %12s %12s %12s %10s %10s %10s %10s\n", "best CPU time", "ours ns",
                "nlohmann ns", "simdjson ns", "/nlohmann", "/simdjson", "p50 /nl", "p50 /simd");
    for (const Reading& r : readings()) {
      const double ours = best(r.name, "ours");
      const double nlohmann = best(r.name, "reference");
      const double simdjson = best(r.name, "simdjson");
      if (ours <= 0 || nlohmann <= 0 || simdjson <= 0) continue;
      const double ours_p50 = median(r.name, "ours");
      std::printf("%-16s %12.0f %12.0f %12.0f %10.3f %10.3f %10.3f %10.3f\n", r.name, ours,
                  nlohmann, simdjson, ours / nlohmann, ours / simdjson,
                  ours_p50 / median(r.name, "reference"), ours_p50 / median(r.name, "simdjson"));
    }
    std::printf("\n%-16s %-10s %12s %12s %12s\n", "CPU time", "reader", "p50 ns", "p99 ns",
                "max ns");
    for (const Reading& r : readings()) {
      for (const NamedReader& reader : kReaders) {
        auto it = times_.find(std::string(r.name) + "/" + reader.name);
        if (it == times_.end()) continue;
        std::vector<double> times = it->second;
        std::sort(times.begin(), times.end());
        std::printf("%-16s %-10s %12.0f %12.0f %12.0f\n", r.name, reader.name, rank(times, 0.50),
                    rank(times, 0.99), times.back());
      }
    }
  }

 private:
  static double factor(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kNanosecond:
        return 1;
    }
    return 1;
  }
  // The nearest-rank percentile of sorted times.
  static double rank(const std::vector<double>& sorted, double fraction) {
    const auto at =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(at, 1, sorted.size()) - 1];
  }
  double best(const char* reading, const char* reader) const {
    auto it = times_.find(std::string(reading) + "/" + reader);
    return it == times_.end() ? 0 : *std::min_element(it->second.begin(), it->second.end());
  }
  double median(const char* reading, const char* reader) const {
    std::vector<double> times = times_.at(std::string(reading) + "/" + reader);
    std::sort(times.begin(), times.end());
    return rank(times, 0.50);
  }

  std::map<std::string, std::vector<double>> times_;
};

// Kept out of line so that callgrind can count exactly these parses.
[[gnu::noinline]] void counted_parses(const Reading& r, Reader read, long parses) {
  for (long i = 0; i < parses; ++i) read(r);
}

int count(const char* reading_name, const char* reader_name, const char* parses) {
  const Reading& r = reading(reading_name);
  for (const NamedReader& reader : kReaders) {
    if (std::strcmp(reader.name, reader_name) != 0) continue;
    reader.read(r);  // first-use costs stay out of the count
    counted_parses(r, reader.read, std::strtol(parses, nullptr, 10));
    return 0;
  }
  std::fprintf(stderr, "json_bench: no reader named %s\n", reader_name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--count") == 0) return count(argv[2], argv[3], argv[4]);
  // The table is the console's; another format asked for is left as it is.
  bool console = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--benchmark_format=") && arg != "--benchmark_format=console") {
      console = false;
    }
  }
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ReadingsTable table;
  if (console) {
    benchmark::RunSpecifiedBenchmarks(&table);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
