// The raw telemetry task behind real connections: what a subscriber reads,
// in which order, and what happens to one that stops reading.
#include "gaitd/api/raw_stream.hpp"

#include <json/reader.hpp>
#include <testing/raw_decoder.hpp>
#include <testing/temp_folder.hpp>
#include <zorl/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gaitd/api/server_raw_task.hpp"
#include "gaitd/telemetry/raw_frame.hpp"
#include "server_test_peer.hpp"
#include "telemetry/bus_status_fixture.hpp"

namespace gaitd {
namespace {

using test::eventually;
using test::LineClient;
using test::ServerRig;
using Keys = std::vector<std::string>;

using test::kRawSubscribe;

// One message of the raw stream: the first payload byte is the kind and the rest is the body. In
// these tests kind 1 is the metadata, 2 a record and 4 a health record.
struct Frame {
  std::uint8_t kind = 0;
  std::string body;

  // Decodes the binary body of a record. On bad data it marks the test as failed and returns an
  // empty value, so the caller can go on.
  testing::RawValue value() const {
    auto decoded = testing::decode_value(body);
    EXPECT_TRUE(decoded.has_value()) << decoded.error().text;
    return decoded ? *decoded : testing::RawValue{};
  }
  // Metadata is JSON text, unlike the records, and needs its own parser.
  json::Value metadata() const {
    auto parsed = json::parse(body);
    EXPECT_TRUE(parsed.has_value());
    return parsed ? *parsed : json::Value();
  }
};

// Reads a four-byte length and then that many bytes. Returns nullopt when the stream ends or the
// payload has no kind byte, which is what ends the loops that call it.
std::optional<Frame> read_frame(LineClient& client) {
  const auto length = client.read_bytes(4);
  if (!length) return std::nullopt;
  std::uint32_t n = 0;
  // The length is little-endian, so the loop starts from the last byte: 05 01 00 00 gives 1 << 8 |
  // 5 = 261, one kind byte and 260 of body. The cast keeps a byte of 0x80 or more from being
  // sign-extended over the higher bits.
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>((*length)[i]);
  const auto payload = client.read_bytes(n);
  if (!payload || payload->empty()) return std::nullopt;
  return Frame{static_cast<std::uint8_t>((*payload)[0]), payload->substr(1)};
}

// Frames up to and including the first of `kind`.
std::vector<Frame> frames_until(LineClient& client, std::uint8_t kind) {
  std::vector<Frame> frames;
  while (auto frame = read_frame(client)) {
    frames.push_back(std::move(*frame));
    if (frames.back().kind == kind) break;
  }
  // The loop also stops when the connection ends, so the last frame is checked to tell that apart
  // from success.
  EXPECT_FALSE(frames.empty() || frames.back().kind != kind) << "no frame of kind " << int(kind);
  return frames;
}

// Makes a snapshot that can be recognised at the far end: the cycle number is also stored as
// `t_ns`, which travels inside the record. Everything else in the given snapshot, such as a bus
// report, is kept.
RobotSnapshot cycle(std::uint64_t n, RobotSnapshot snapshot = {}) {
  auto state = std::make_shared<rpc::RobotState>();
  state->t_ns = n;
  state->policy = "hold";
  snapshot.state = std::move(state);
  snapshot.published_cycle = n;
  return snapshot;
}

// For records that carry a robot state only; a record with just a bus block has no such member to
// find.
std::uint64_t t_ns(const Frame& frame) {
  return std::get<std::uint64_t>(frame.value().find("state")->find("t_ns")->data);
}

class RawTask : public ::testing::Test {
 protected:
  // Runs before the test body, so the task is installed before any ServerRig exists. The lambda
  // holds its own copy of the root path.
  RawTask() {
    install_raw_telemetry_task([root = root_.path()](std::shared_ptr<SharedState> shared) {
      return raw_stream::run(std::move(shared), root);
    });
  }
  // The installed task outlives a single test, so it is removed here to keep it from servers
  // started by later tests.
  ~RawTask() override { install_raw_telemetry_task(nullptr); }

  // A system root with nothing in it: the system block is all but empty.
  testing::TempFolder root_{"raw-root"};
};

TEST_F(RawTask, ServiceStatusReachesEveryNewSubscriberOnce) {
  ServerRig rig({.commissioning = true});
  commissioning::NativeBusReport report;
  report.mode = "commissioning";
  // Given with 10 before 2 on purpose: the record must list the keys by number, "2" then "10",
  // where sorting them as text would put "10" first.
  report.errors_by_id = {{10, 2}, {2, 1}};
  rig.shared().native_report.emplace(report);

  LineClient first(rig.socket_path());
  ASSERT_NE(first.call(kRawSubscribe).find(R"("accepted":true)"), std::string::npos);
  const auto opening = frames_until(first, 4);
  // Metadata first, then the status record, then the health record that ended the read. A reader
  // needs that order to have the metadata before the first record.
  ASSERT_EQ(opening.size(), 3u);
  EXPECT_EQ(opening[0].kind, 1);
  EXPECT_EQ(opening[1].kind, 2);
  const auto record = opening[1].value();
  // No snapshot has been published, so the record has a bus block and no robot state.
  EXPECT_EQ(record.keys(), (Keys{"bus"}));
  EXPECT_EQ(record.find("bus")->keys().front(), "build");
  EXPECT_EQ(record.find("bus")->find("errors_by_id")->keys(), (Keys{"2", "10"}));

  // The status has not changed, yet a late subscriber has it at once.
  LineClient late(rig.socket_path());
  late.call(kRawSubscribe);
  const auto replayed = frames_until(late, 2);
  ASSERT_EQ(replayed.size(), 2u);
  // The bodies are compared byte for byte: the late subscriber gets the same opening as the first
  // one.
  EXPECT_EQ(replayed[0].body, opening[0].body);
  EXPECT_EQ(replayed[1].body, opening[1].body);
  // The earlier subscriber sees the status repeated, its metadata unchanged.
  const auto repeated = frames_until(first, 2);
  EXPECT_EQ(repeated.back().body, opening[1].body);
  // Metadata is sent again only when it changes, and a new subscriber elsewhere does not count as
  // a change.
  for (const auto& f : repeated) EXPECT_NE(f.kind, 1);
}

TEST_F(RawTask, ANewActiveModelBringsNewMetadataBeforeTheNextRecord) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  client.call(kRawSubscribe);
  // The first pass has run once the first health record is out.
  frames_until(client, 4);

  const auto model = [](const char* path) {
    return std::make_shared<const json::Value>(json::Object{{"path", path}});
  };
  auto native = test::native_bus_snapshot();
  native.loop.active_model = model("walk-a.onnx");
  const auto active_model_of = [](const Frame& f) {
    return f.metadata().as_object().find("channels")->as_object().find("bus")->as_object().find(
        "active_model")->as_object().find("path")->as_string();
  };
  // Reads up to the next record and returns the metadata that came before it, if any. The record
  // must be cycle n, so one left from an earlier publish cannot pass for the new one. Health
  // records in between are ignored.
  const auto metadata_before_record = [&](std::uint64_t n) -> std::optional<Frame> {
    std::optional<Frame> metadata;
    for (const auto& f : frames_until(client, 2)) {
      if (f.kind == 1) {
        metadata = f;
      } else if (f.kind == 2) {
        EXPECT_EQ(t_ns(f), n);
      }
    }
    return metadata;
  };

  rig.shared().publish_snapshot(cycle(1, native));
  auto metadata = metadata_before_record(1);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(active_model_of(*metadata), "walk-a.onnx");

  native.loop.active_model = model("walk-b.onnx");
  // Each cycle is published only after the record of the one before has been read, so every piece
  // of metadata can be tied to a single cycle.
  rig.shared().publish_snapshot(cycle(2, native));
  metadata = metadata_before_record(2);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(active_model_of(*metadata), "walk-b.onnx");

  // The same identity again: records follow without metadata.
  rig.shared().publish_snapshot(cycle(3, native));
  EXPECT_FALSE(metadata_before_record(3));
}

TEST_F(RawTask, EightReadersShareEveryRecordWhileOneThatStopsIsCut) {
  zorl::log::Capture log(zorl::log::Level::debug);
  // Small buffers at both ends leave little room for unread data, so the reader that stops is
  // noticed after few cycles.
  ServerRig rig({.server_send_buffer = 4096});
  LineClient stalled(rig.socket_path());
  test::set_receive_buffer(stalled, 4096);
  stalled.call(kRawSubscribe);

  constexpr std::size_t kReaders = 8;
  std::vector<std::unique_ptr<LineClient>> clients;
  for (std::size_t i = 0; i < kReaders; ++i) {
    clients.push_back(std::make_unique<LineClient>(rig.socket_path()));
    clients.back()->call(kRawSubscribe);
  }
  // Zero means the last cycle is not known yet; real cycles start at 1.
  std::atomic<std::uint64_t> last_cycle{0};
  // Each list is written by its own reader thread alone and read by the test after the join. While
  // the threads run, progress is shared only through the atomics in `latest`.
  std::vector<std::vector<std::uint64_t>> seen(kReaders);
  std::vector<std::atomic<std::uint64_t>> latest(kReaders);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      while (auto frame = read_frame(*clients[i])) {
        if (frame->kind != 2) continue;
        seen[i].push_back(t_ns(*frame));
        latest[i].store(seen[i].back());
        const auto last = last_cycle.load();
        // A reader returns only after taking a record, so one that is waiting for data when
        // `last_cycle` is set needs another record to wake it.
        if (last != 0 && seen[i].back() >= last) return;
      }
    });
  }

  // The loop's rate, until the stalled reader is cut and a second beyond.
  // Each cycle waits until every reader has it: a reader whose connection
  // falls four frames behind (a loaded machine) rightly skips what it lost,
  // and that is not what is under test here.
  const auto cut = [&] {
    return !log.with_message("connection ended").empty();
  };
  const auto every_reader_has = [&](std::uint64_t cycle) {
    return std::ranges::all_of(latest, [cycle](const auto& l) { return l.load() >= cycle; });
  };
  std::uint64_t n = 0;
  std::optional<std::uint64_t> cut_at;
  // Fifty more cycles at 20 ms or longer make the second beyond the cut: if the cut is seen at
  // cycle 120, the loop ends at 170. This shows that the other readers are not disturbed by it.
  while (!cut_at || n < *cut_at + 50) {
    rig.shared().publish_snapshot(cycle(++n));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(eventually([&] { return every_reader_has(n); })) << "cycle " << n;
    if (!cut_at && cut()) cut_at = n;
    // Bounds the test, which would otherwise run forever if the stalled connection were kept.
    ASSERT_LT(n, 2000u) << "the stalled reader was never cut";
  }
  last_cycle.store(n);
  // Every reader has taken the last cycle, or there is no later one to
  // reach it: publish it again under a new cycle until all return.
  std::atomic<bool> done{false};
  std::thread closer([&] {
    for (std::uint64_t extra = n + 1; !done.load(); ++extra) {
      rig.shared().publish_snapshot(cycle(extra));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The order matters: the extra cycles must go on until the last reader has returned, and only
  // then may the closing thread be told to stop.
  for (auto& reader : readers) reader.join();
  done.store(true);
  closer.join();

  EXPECT_EQ(log.with_message("connection ended")[0].field("error"),
            "raw telemetry receiver is not draining");
  for (std::size_t i = 0; i < kReaders; ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(seen[i].empty());
    // The search looks for a neighbour that is equal or smaller, such as 5, 5 or 6, 5. Finding
    // none means the cycles rise strictly, with no repeat and no step back.
    EXPECT_TRUE(std::ranges::adjacent_find(seen[i], std::greater_equal<>()) == seen[i].end());
    EXPECT_GE(seen[i].back(), n);
    // What one reader got, every reader got, past the cut too.
    const auto from = std::ranges::lower_bound(seen[i], seen[0].front());
    // Readers may begin and end at different cycles, so only the shared stretch up to n is
    // compared. With n = 4, reader 0 holding 1 to 5 and this one 2 to 6, both sides come to 2, 3,
    // 4. The binary searches rely on the rising order checked above.
    const auto ours = std::vector<std::uint64_t>(from, std::ranges::upper_bound(seen[i], n));
    const auto first = std::vector<std::uint64_t>(
        std::ranges::lower_bound(seen[0], seen[i].front()), std::ranges::upper_bound(seen[0], n));
    EXPECT_EQ(ours, first);
  }
}

TEST(RawPublish, ARecordOverTheBoundIsDroppedAndTheStreamGoesOn) {
  zorl::log::Capture log;
  zorl::Broadcast<RawFrame> tx(4);
  // Subscribed before anything is published, so that both the missing record and the good one can
  // be observed.
  auto receiver = tx.subscribe();
  const auto metadata = std::make_shared<const std::string>("meta");
  std::string huge = raw_stream::start_record(raw_stream::RecordKind::channel);
  // A full payload of zeros on top of the bytes that already open the record takes it over the
  // limit.
  huge.append(raw_stream::kMaxPayload, '\0');
  // Framing refuses the record, and `publish_frame` is handed that failure: it logs a warning,
  // sends nothing and returns false.
  EXPECT_FALSE(raw_stream::publish_frame(tx, metadata, raw_stream::frame_record(std::move(huge))));
  const auto warnings = log.with_message("raw snapshot encoding failed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "gaitd::raw_stream");
  EXPECT_EQ(warnings[0].field("error"), "raw record exceeds bounded wire size");
  // The receiver finds nothing at all, neither a cut-off record nor a gap in the stream.
  EXPECT_EQ(receiver.try_recv().status, zorl::RecvStatus::empty);

  const auto sent = raw_stream::publish_frame(tx, metadata, std::string("frame"));
  ASSERT_TRUE(sent);
  const auto received = receiver.try_recv();
  ASSERT_EQ(received.status, zorl::RecvStatus::message);
  // Compares the pointers: the frame shares the metadata string and does not copy it for each
  // record.
  EXPECT_EQ(received.message->metadata, metadata);
  EXPECT_EQ(*received.message->record, "frame");
}

}  // namespace
}  // namespace gaitd
