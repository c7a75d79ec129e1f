// Runs a fuzz target (the libFuzzer entry point) without libFuzzer: every seed
// once, then random mutations of the seeds until the time is up. g++ cannot
// build libFuzzer's coverage feedback, and the clang here predates the C++23
// library the code needs, so CI drives the targets this way under
// AddressSanitizer; the same targets link against libFuzzer unchanged.
//
//   <target> [--seconds N] [--seed S] [seed files or folders...]
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> current;

// Keeps the input that brought the process down, so it can be replayed.
void save_current() {
  FILE* out = std::fopen("fuzz-crash.bin", "wb");
  if (out == nullptr) return;
  std::fwrite(current.data(), 1, current.size(), out);
  std::fclose(out);
  std::fprintf(stderr, "fuzz: input written to fuzz-crash.bin (%zu bytes)\n", current.size());
}

// A target reports a broken property with abort(), which the sanitizer's death
// callback does not see; keep the input on that path too.
extern "C" void on_abort(int) {
  save_current();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void run_one() { LLVMFuzzerTestOneInput(current.data(), current.size()); }

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void mutate(std::vector<uint8_t>& d, std::mt19937_64& rng, const std::vector<std::vector<uint8_t>>& seeds) {
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; ++r) {
    switch (rng() % 7) {
      case 0:  // flip a bit
        if (!d.empty()) d[pick(d.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // replace a byte with an interesting one
        if (!d.empty()) {
          static const uint8_t interesting[] = {0, 0xff, 0x7f, 0x80, '"', '\\', '{', '}', '[', ']', ',', ':', '\n', '=', '#', '.'};
          d[pick(d.size())] = interesting[rng() % sizeof(interesting)];
        }
        break;
      case 2:  // insert a random byte
        d.insert(d.begin() + static_cast<long>(pick(d.size() + 1)), static_cast<uint8_t>(rng()));
        break;
      case 3:  // erase a span
        if (!d.empty()) {
          size_t at = pick(d.size());
          size_t len = 1 + pick(std::min<size_t>(16, d.size() - at));
          d.erase(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + len));
        }
        break;
      case 4:  // duplicate a span
        if (!d.empty() && d.size() < 1 << 16) {
          size_t at = pick(d.size());
          size_t len = 1 + pick(std::min<size_t>(64, d.size() - at));
          std::vector<uint8_t> span(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + len));
          d.insert(d.begin() + static_cast<long>(pick(d.size() + 1)), span.begin(), span.end());
        }
        break;
      case 5:  // splice in part of another seed
        if (!seeds.empty()) {
          const auto& other = seeds[pick(seeds.size())];
          if (!other.empty()) {
            size_t at = pick(other.size());
            size_t len = 1 + pick(other.size() - at);
            d.insert(d.begin() + static_cast<long>(pick(d.size() + 1)), other.begin() + static_cast<long>(at),
                     other.begin() + static_cast<long>(at + len));
          }
        }
        break;
      default:  // truncate
        if (!d.empty()) d.resize(pick(d.size()));
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  uint64_t seed = 1;
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      // Sorted, so that a --seed replays the same mutations on any file system.
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(arg)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& f : files) seeds.push_back(read_file(f));
    } else {
      seeds.push_back(read_file(arg));
    }
  }
  __sanitizer_set_death_callback(save_current);
  std::signal(SIGABRT, on_abort);

  for (const auto& s : seeds) {
    current = s;
    run_one();
  }
  std::mt19937_64 rng(seed);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    current = seeds.empty() ? std::vector<uint8_t>{} : seeds[rng() % seeds.size()];
    mutate(current, rng, seeds);
    run_one();
    ++runs;
  }
  std::printf("fuzz: %llu mutated inputs, %zu seeds, no failure\n", static_cast<unsigned long long>(runs),
              seeds.size());
  return 0;
}
