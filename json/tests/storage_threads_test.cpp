// The containers of one parsed tree released on many threads at once: the
// block goes exactly once, after the last of them.
#include <json/reader.hpp>
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(ParsedStorageThreads, ContainersOfOneTreeReleasedOnManyThreads) {
  std::string text = "[";
  for (int i = 0; i < 64; ++i) {
    text += (i ? "," : "") + std::string(R"({"pos":[0.5,1.5],"tags":["a","b"],"i":)") +
            std::to_string(i) + "}";
  }
  text += "]";
  constexpr int kThreads = 4;
  for (int round = 0; round < 50; ++round) {
    auto tree = json::parse(text);
    ASSERT_TRUE(tree) << tree.error().text;
    std::vector<std::vector<json::Value>> shares(kThreads);
    json::Array& records = tree->as_array();
    for (std::size_t i = 0; i < records.size(); ++i) {
      shares[i % kThreads].push_back(std::move(records[i]));
    }
    std::vector<std::thread> threads;
    std::vector<std::string> written(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&shares, &written, t] {
        written[t] = json::to_string(shares[t].back());
        // A thread's own parses meanwhile take and keep blocks of their own.
        auto own = json::parse(R"({"own":[1,2,3]})");
        shares[t].clear();
        EXPECT_TRUE(own);
      });
    }
    tree = json::parse("[]");  // the outermost array goes on this thread
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(written[t],
                R"({"i":)" + std::to_string(60 + t) + R"(,"pos":[0.5,1.5],"tags":["a","b"]})");
    }
  }
}

}  // namespace
