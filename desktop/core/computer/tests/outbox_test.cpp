#include "corvane/computer/outbox.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "corvane/json_text.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::computer::outbox {
namespace {

using nlohmann::json;

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<json> lines_of(const std::string& text) {
  std::vector<json> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(json::parse(text.substr(start, end - start)));
  EXPECT_EQ(start, text.size()) << "the last line has no LF";
  return lines;
}

std::uint64_t text_size(const json& value) {
  return json_text(value)->size();
}

// The line {"log":entry} with its LF, as the journal writes it.
std::uint64_t log_line_size(const json& entry) {
  return text_size(json{{"log", entry}}) + 1;
}

// An entry padded so that its log line is exactly `size` bytes.
json entry_of_line_size(json entry, std::uint64_t size) {
  entry["pad"] = "";
  entry["pad"] = std::string(size - log_line_size(entry), 'x');
  EXPECT_EQ(log_line_size(entry), size);
  return entry;
}

struct Journal : ::testing::Test {
  std::filesystem::path dir() const { return root.path() / "data/computer-control"; }
  std::filesystem::path file() const { return journal_path(dir(), "acct", "dev"); }
  void plant(const std::string& content) {
    std::filesystem::create_directories(dir());
    std::ofstream(file(), std::ios::binary) << content;
  }
  Result<Outbox> open_pair(FileOps ops = system_file_ops()) {
    return open(dir(), "acct", "dev", std::move(ops));
  }
  Outbox opened() {
    auto outbox = open_pair();
    EXPECT_TRUE(outbox.has_value()) << outbox.error().text;
    return std::move(*outbox);
  }
  testing::TempDir root;
};

TEST_F(Journal, IsNamedByTheDigestOfAccountNulDeviceInAFolderMadeWithItsParents) {
  EXPECT_EQ(journal_path("/d", "acct", "dev"),
            "/d/9f7c148ee0cf125c075f2800f5a253d283146b20c09f5d7962d33c0a8feb9e24.jsonl");
  // The NUL keeps the pair apart from the pair that joins to the same text.
  EXPECT_NE(journal_path("/d", "ab", "c"), journal_path("/d", "a", "bc"));

  const auto nested = root.path() / "a/b/c";
  ASSERT_TRUE(open(nested, "acct", "dev").has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(journal_path(nested, "acct", "dev")));

  std::ofstream(root.path() / "blocked") << "a file where the folder goes";
  const auto blocked = open(root.path() / "blocked/computer-control", "acct", "dev");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().text, journal_unsafe_error);
}

TEST_F(Journal, ANewJournalStartsEmptyAndEachEntryIsOnDiskBeforeTheAppendReturns) {
  std::vector<std::string> calls;
  FileOps ops = system_file_ops();
  ops.write_all = [&, real = ops.write_all](int fd, std::string_view bytes) {
    calls.push_back("write");
    return real(fd, bytes);
  };
  ops.sync = [&, real = ops.sync](int fd) {
    // By the flush the whole line is in the file.
    calls.push_back("sync " + std::to_string(read(file()).size()));
    return real(fd);
  };
  auto outbox = open_pair(ops);
  ASSERT_TRUE(outbox.has_value());
  EXPECT_EQ(read(file()), "");
  EXPECT_TRUE(outbox->entry_order.empty());
  EXPECT_TRUE(outbox->outstanding.empty());
  EXPECT_TRUE(calls.empty());

  const json entry{{"status", "completed"}, {"id", "log-1"}, {"message", "已完成"}, {"at", 5},
                   {"kind", "log"},         {"Zed", true}};
  ASSERT_TRUE(append(*outbox, entry).has_value());
  const std::string line =
      R"({"log":{"Zed":true,"at":5,"id":"log-1","kind":"log","message":"已完成","status":"completed"}})"
      "\n";
  EXPECT_EQ(read(file()), line);
  EXPECT_EQ(calls, (std::vector<std::string>{"write", "sync " + std::to_string(line.size())}));
  EXPECT_EQ(outbox->bytes_in_file, line.size());
  EXPECT_EQ(outbox->entry_order, std::deque<std::string>{"log-1"});
  EXPECT_EQ(outbox->recorded.at("log-1"), entry);
  EXPECT_EQ(outbox->reserved_ack_bytes, ack_line_len("log-1"));
  EXPECT_EQ(ack_line_len("log-1"), std::string(R"({"ack":"log-1"})").size() + 1);
}

TEST_F(Journal, AFailedWriteOrFlushFailsTheAppendAndKeepsTheCounts) {
  for (const bool write_fails : {true, false}) {
    auto outbox = opened();
    ASSERT_TRUE(append(outbox, {{"id", "a"}, {"requestId", "R"}, {"status", "started"}}));
    const auto before_bytes = outbox.bytes_in_file;
    const auto before_ack = outbox.reserved_ack_bytes;
    const auto before_outstanding = outbox.outstanding;
    if (write_fails)
      outbox.file_ops.write_all = [](int, std::string_view) { return false; };
    else
      outbox.file_ops.sync = [](int) { return false; };
    const auto failed = append(outbox, {{"id", "b"}, {"requestId", "R"}, {"status", "completed"}});
    ASSERT_FALSE(failed.has_value()) << write_fails;
    EXPECT_EQ(failed.error().text, journal_unsafe_error);
    EXPECT_EQ(outbox.bytes_in_file, before_bytes);
    EXPECT_EQ(outbox.reserved_ack_bytes, before_ack);
    EXPECT_EQ(outbox.outstanding, before_outstanding);
    EXPECT_FALSE(outbox.recorded.contains("b"));
    EXPECT_EQ(outbox.entry_order, std::deque<std::string>{"a"});
    std::filesystem::remove(file());
  }
}

TEST_F(Journal, AnInterruptedRequestIsResolvedOnceAsUnknownAndNeverRunAgain) {
  const std::string started =
      R"({"log":{"actionType":"click","at":10,"id":"log-s","kind":"log","message":"开始电脑操作","requestId":"R","sessionId":"S","status":"started","taskId":"T","v":1}})";
  const std::string file_text = R"({"log":{"id":"log-0","status":"completed"}})"
                                "\n" +
                                started + "\n";
  plant(file_text);
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  {
    auto outbox = opened();
    EXPECT_TRUE(outbox.outstanding.empty());
    EXPECT_EQ(outbox.entry_order.size(), 3u);
  }
  const std::string after_first = read(file());
  ASSERT_TRUE(after_first.starts_with(file_text));
  const auto lines = lines_of(after_first);
  ASSERT_EQ(lines.size(), 3u);
  json resolution = lines[2].at("log");
  EXPECT_TRUE(
      std::regex_match(resolution.at("id").get<std::string>(), std::regex("log-[0-9a-f]{32}")));
  EXPECT_GE(resolution.at("at").get<std::int64_t>(), before);
  json expected = json::parse(started).at("log");
  for (const char* fresh : {"id", "at"}) expected[fresh] = resolution[fresh];
  expected["status"] = "unknown";
  expected["message"] = interrupted_message;
  EXPECT_EQ(resolution, expected);

  // A later run finds the request closed.
  ASSERT_TRUE(open_pair().has_value());
  EXPECT_EQ(read(file()), after_first);
}

TEST_F(Journal, OnlyTheLatestStartedEntryOfARequestWithoutALaterOneIsResolved) {
  const auto log = [](const json& entry) { return json{{"log", entry}}.dump() + "\n"; };
  const struct {
    const char* what;
    std::string content;
    std::vector<std::string> resolved_types;  // actionType of each resolution
  } cases[] = {
      {"started twice",
       log({{"id", "a"}, {"requestId", "R"}, {"status", "started"}, {"actionType", "click"}}) +
           log({{"id", "b"}, {"requestId", "R"}, {"status", "started"}, {"actionType", "type"}}),
       {"type"}},
      {"started then completed",
       log({{"id", "a"}, {"requestId", "R"}, {"status", "started"}}) +
           log({{"id", "b"}, {"requestId", "R"}, {"status", "completed"}}),
       {}},
      {"closed by an entry without status",
       log({{"id", "a"}, {"requestId", "R"}, {"status", "started"}}) +
           log({{"id", "b"}, {"requestId", "R"}}),
       {}},
      {"started without a request id", log({{"id", "a"}, {"status", "started"}}), {}},
      {"a request id that is no text",
       log({{"id", "a"}, {"requestId", 7}, {"status", "started"}}),
       {}},
      {"started and acknowledged",
       log({{"id", "a"}, {"requestId", "R"}, {"status", "started"}, {"actionType", "key"}}) +
           R"({"ack":"a"})"
           "\n",
       {"key"}},
  };
  for (const auto& c : cases) {
    plant(c.content);
    ASSERT_TRUE(open_pair().has_value()) << c.what;
    const auto lines = lines_of(read(file()));
    std::vector<std::string> resolved;
    for (const auto& line : lines)
      if (line.contains("log") && line["log"].value("status", "") == "unknown")
        resolved.push_back(line["log"].value("actionType", ""));
    EXPECT_EQ(resolved, c.resolved_types) << c.what;
  }
}

TEST_F(Journal, AResolutionThatCannotBeWrittenFailsTheOpen) {
  const std::string content = R"({"log":{"id":"a","requestId":"R","status":"started"}})"
                              "\n";
  plant(content);
  FileOps failing = system_file_ops();
  failing.write_all = [](int, std::string_view) { return false; };
  const auto outbox = open_pair(failing);
  ASSERT_FALSE(outbox.has_value());
  EXPECT_EQ(outbox.error().text, journal_unsafe_error);
  EXPECT_EQ(read(file()), content);
}

TEST_F(Journal, AFullyAcknowledgedJournalIsEmptiedAndItsOrderForgotten) {
  // CR LF is read like LF; an acknowledgement of an id never recorded is ignored.
  plant(
      "{\"log\":{\"id\":\"a\"}}\r\n"
      "{\"ack\":\"never\"}\n"
      "{\"log\":{\"id\":\"b\",\"requestId\":\"R\",\"status\":\"done\"}}\n"
      "{\"ack\":\"a\"}\r\n"
      "{\"ack\":\"b\"}");
  const auto emptied = opened();
  EXPECT_EQ(std::filesystem::file_size(file()), 0u);
  EXPECT_TRUE(emptied.entry_order.empty());
  EXPECT_TRUE(emptied.recorded.empty());
  EXPECT_EQ(emptied.bytes_in_file, 0u);
  EXPECT_EQ(emptied.reserved_ack_bytes, 0u);

  const std::string partly =
      "{\"log\":{\"id\":\"a\"}}\n{\"log\":{\"id\":\"b\"}}\n{\"ack\":\"a\"}\n";
  plant(partly);
  const auto kept = opened();
  EXPECT_EQ(read(file()), partly);
  EXPECT_EQ(kept.bytes_in_file, partly.size());
  // The order keeps what was read; only the recorded entries say what is left.
  EXPECT_EQ(kept.entry_order, (std::deque<std::string>{"a", "b"}));
  EXPECT_EQ(kept.recorded.size(), 1u);
  EXPECT_TRUE(kept.recorded.contains("b"));
  EXPECT_EQ(kept.reserved_ack_bytes, ack_line_len("b"));
}

TEST_F(Journal, ADamagedJournalFailsEveryOpenAndKeepsItsBytes) {
  const std::string good = "{\"log\":{\"id\":\"a\"}}\n";
  const std::string cases[] = {
      "\n",
      good + "\n" + good,
      good + "{\"log\":{\"id\":\"b\"",
      "{\"log\":{\"id\":\"\xff\"}}\n",
      "[1]\n",
      "\"log\"\n",
      "{\"log\":{\"id\":5}}\n",
      "{\"log\":{}}\n",
      "{\"log\":\"a\"}\n",
      "{\"ack\":5}\n",
      "{\"other\":\"a\"}\n",
  };
  for (const auto& content : cases) {
    plant(content);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto outbox = open_pair();
      ASSERT_FALSE(outbox.has_value()) << content;
      EXPECT_EQ(outbox.error().text, journal_unsafe_error);
    }
    EXPECT_EQ(read(file()), content);
  }
}

TEST_F(Journal, RefusesMoreThan2048RecordedEntries) {
  std::string content;
  for (int i = 0; i < 2048; ++i)
    content += json{{"log", {{"id", "e" + std::to_string(i)}}}}.dump() + "\n";
  plant(content);
  auto full = opened();
  EXPECT_EQ(full.recorded.size(), 2048u);
  // At the limit nothing more goes in: a new id, a repeated one, a request's start.
  for (const json& entry : {json{{"id", "new"}}, json{{"id", "e0"}},
                            json{{"id", "s"}, {"requestId", "R"}, {"status", "started"}}}) {
    const auto refused = append(full, entry);
    ASSERT_FALSE(refused.has_value()) << entry;
    EXPECT_EQ(refused.error().text, journal_unsafe_error);
  }
  EXPECT_EQ(read(file()), content);

  content += json{{"log", {{"id", "e2048"}}}}.dump() + "\n";
  plant(content);
  EXPECT_FALSE(open_pair().has_value());
  EXPECT_EQ(read(file()), content);
}

TEST_F(Journal, AFullJournalWithAnInterruptedRequestCannotBeResolvedAndStaysAsItIs) {
  std::string content =
      json{{"log", {{"id", "s"}, {"requestId", "R"}, {"status", "started"}}}}.dump() + "\n";
  for (int i = 1; i < 2048; ++i)
    content += json{{"log", {{"id", "e" + std::to_string(i)}}}}.dump() + "\n";
  plant(content);
  // 2,048 recorded entries leave no room for the entry that closes the request.
  EXPECT_FALSE(open_pair().has_value());
  EXPECT_EQ(read(file()), content);
}

TEST_F(Journal, AtTheCountLimitOnlyAnEntryClosingARequestGoesIn) {
  auto outbox = opened();
  outbox.file_ops.sync = [](int) {
    return true;
  };  // thousands of lines; the flush is not the point
  ASSERT_TRUE(append(outbox, {{"id", "s"}, {"requestId", "R"}, {"status", "started"}}));
  for (int i = 1; i < 2047; ++i) ASSERT_TRUE(append(outbox, {{"id", "e" + std::to_string(i)}}));
  // Outstanding plus recorded: 1 + 2,047.
  EXPECT_FALSE(append(outbox, {{"id", "other"}}).has_value());
  EXPECT_FALSE(
      append(outbox, {{"id", "again"}, {"requestId", "R"}, {"status", "started"}}).has_value());
  EXPECT_EQ(outbox.outstanding.size(), 1u);
  EXPECT_TRUE(
      append(outbox, {{"id", "done"}, {"requestId", "R"}, {"status", "completed"}}).has_value());
  EXPECT_TRUE(outbox.outstanding.empty());
  EXPECT_EQ(outbox.recorded.size(), 2048u);
}

TEST_F(Journal, AnOversizedFileOpensOnlyWhenEverythingInItWasAcknowledged) {
  const std::string ack = "{\"ack\":\"a\"}\n";
  const struct {
    std::uint64_t size;
    bool acknowledged;
    bool opens;
  } cases[] = {
      {8'550'400, false, true},
      {8'550'401, false, false},
      {8'550'401, true, true},
  };
  for (const auto& c : cases) {
    const auto tail = c.acknowledged ? ack.size() : 0;
    const std::string content =
        json{{"log", entry_of_line_size({{"id", "a"}}, c.size - tail)}}.dump() + "\n" +
        (c.acknowledged ? ack : "");
    ASSERT_EQ(content.size(), c.size);
    plant(content);
    const auto outbox = open_pair();
    EXPECT_EQ(outbox.has_value(), c.opens) << c.size;
    EXPECT_EQ(std::filesystem::file_size(file()), c.acknowledged ? 0 : c.size) << c.size;
  }
}

TEST_F(Journal, TheSizeCapKeepsRoomForClosingEntriesAndAcknowledgements) {
  auto outbox = opened();
  const json started{{"id", "s"}, {"requestId", "R"}, {"status", "started"}};
  ASSERT_TRUE(append(outbox, started));
  const std::uint64_t reserved = text_size(started) + 512;
  EXPECT_EQ(outbox.outstanding.at("R"), reserved);

  // An entry that closes nothing: file, its line and every reservation within 8 MiB.
  const auto ordinary = [&](std::uint64_t over) {
    const std::uint64_t room =
        size_cap - outbox.bytes_in_file - reserved - outbox.reserved_ack_bytes - ack_line_len("o");
    return entry_of_line_size({{"id", "o"}}, room + over);
  };
  const auto before_bytes = outbox.bytes_in_file;
  EXPECT_FALSE(append(outbox, ordinary(1)).has_value());
  EXPECT_EQ(outbox.bytes_in_file, before_bytes);
  EXPECT_EQ(outbox.outstanding.at("R"), reserved);
  EXPECT_FALSE(outbox.recorded.contains("o"));
  ASSERT_TRUE(append(outbox, ordinary(0)).has_value());

  // The closing entry may use the room kept for it, up to 8,550,400 bytes.
  const auto closing = [&](std::uint64_t over) {
    const std::uint64_t room =
        closing_size_cap - outbox.bytes_in_file - outbox.reserved_ack_bytes - ack_line_len("c");
    return entry_of_line_size({{"id", "c"}, {"requestId", "R"}, {"status", "completed"}},
                              room + over);
  };
  const auto before_closing = std::filesystem::file_size(file());
  EXPECT_FALSE(append(outbox, closing(1)).has_value());
  EXPECT_EQ(outbox.outstanding.at("R"), reserved);
  EXPECT_EQ(std::filesystem::file_size(file()), before_closing);
  ASSERT_TRUE(append(outbox, closing(0)).has_value());
  EXPECT_TRUE(outbox.outstanding.empty());
  EXPECT_EQ(outbox.bytes_in_file + outbox.reserved_ack_bytes, closing_size_cap);
}

TEST_F(Journal, ARefusedRestartOfARequestKeepsItsEarlierReservation) {
  auto outbox = opened();
  const json first{{"id", "s1"}, {"requestId", "R"}, {"status", "started"}};
  ASSERT_TRUE(append(outbox, first));
  const std::uint64_t reserved = text_size(first) + 512;
  const json huge{{"id", "s2"},
                  {"requestId", "R"},
                  {"status", "started"},
                  {"pad", std::string(size_cap / 2, 'x')}};
  EXPECT_FALSE(append(outbox, huge).has_value());
  EXPECT_EQ(outbox.outstanding, (std::map<std::string, std::uint64_t>{{"R", reserved}}));
  const json smaller{{"id", "s2"}, {"requestId", "R"}, {"status", "started"}, {"pad", "x"}};
  ASSERT_TRUE(append(outbox, smaller).has_value());
  EXPECT_EQ(outbox.outstanding.at("R"), text_size(smaller) + 512);
}

TEST_F(Journal, AnEntryNeedsATextIdAndARepeatedIdReplacesTheStoredEntry) {
  auto outbox = opened();
  for (const json& bad :
       {json{{"status", "x"}}, json{{"id", 5}}, json::array({"id", "a"}), json("a")}) {
    const auto refused = append(outbox, bad);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(refused.error().text, journal_unsafe_error);
  }
  EXPECT_EQ(read(file()), "");
  EXPECT_EQ(outbox.bytes_in_file, 0u);

  ASSERT_TRUE(append(outbox, {{"id", "a"}, {"message", "first"}}));
  ASSERT_TRUE(append(outbox, {{"id", "a"}, {"message", "second"}}));
  EXPECT_EQ(outbox.reserved_ack_bytes, ack_line_len("a"));
  EXPECT_EQ(outbox.recorded.at("a").at("message"), "second");
  EXPECT_EQ(outbox.entry_order, (std::deque<std::string>{"a", "a"}));
}

TEST_F(Journal, ALinkInTheJournalsPlaceIsNeitherFollowedNorReplaced) {
  std::filesystem::create_directories(dir());
  const auto elsewhere = root.path() / "elsewhere.jsonl";
  std::ofstream(elsewhere) << "{\"log\":{\"id\":\"a\"}}\n";
  std::filesystem::create_symlink(elsewhere, file());
  const auto outbox = open_pair();
  ASSERT_FALSE(outbox.has_value());
  EXPECT_EQ(outbox.error().text, journal_unsafe_error);
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(read(elsewhere), "{\"log\":{\"id\":\"a\"}}\n");
}

}  // namespace
}  // namespace corvane::computer::outbox
