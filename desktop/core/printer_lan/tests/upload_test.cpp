/*
 * Uploads are driven here end to end: a test starts a scripted receiver on a private LAN, opens a
 * printer session there, registers a print file and sends an "uploadFile" request through the
 * bridge. The outcome comes back as one string, either the JSON answer or a refusal text, and is
 * compared whole. The receiver keeps the raw bytes and counts connections, so tests also pin what
 * went over the wire and what stayed here. Anycubic sessions send the file in a single request,
 * CC2 sessions in ranges of one mebibyte. Two tests go below the bridge and call the upload
 * functions directly.
 */
#include "corvane/printer_lan/upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "bridge_fixture.hpp"
#include "corvane/ascii.hpp"
#include "corvane/md5.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/print_file.hpp"
#include "corvane/printer_lan/sockets.hpp"
#include "corvane/printer_lan/upload_reader.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/testing/lan_namespace.hpp"
#include "corvane/testing/lan_upload_receiver.hpp"

namespace corvane::printer_lan::testing {
namespace {

using corvane::testing::LanNamespace;
using corvane::testing::UploadReceiver;
using corvane::testing::UploadReply;
using ReplyAt = UploadReply::When;
using AfterReply = UploadReply::Then;
using namespace std::chrono_literals;

// The Content-Length is counted from the body, so the uploader can tell where the answer ends
// without waiting for the connection to close. For {"code":200} it is 12.
std::string printer_says(const std::string& status_line, const std::string& body) {
  return status_line + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The replies below are built from these strings while globals are initialised, which happens in
// order of definition, so the strings have to stay above them.
const std::string taken_receipt = R"({"code":200})";
const std::string range_taken = R"({"error_code":0})";
// Sent with HTTP 200 in the tests: the refusal lies in the error_code, not in the status.
const std::string range_refused = R"({"error_code":5})";
const UploadReply receipt_reply{ReplyAt::after_request,
                                printer_says("HTTP/1.1 200 OK", taken_receipt)};
const UploadReply range_reply{ReplyAt::after_request, printer_says("HTTP/1.1 200 OK", range_taken)};
const UploadReply silence{ReplyAt::never};

// File bytes that show where a piece went missing or moved.
std::string file_pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Neighbouring bytes differ by 7 letters, and each block of 251 bytes shifts the sequence by one
  // more: byte 0 is 'a', byte 1 is 'h', byte 251 is 'q' where the plain sequence would give 'p'.
  // The pattern comes round after 26 * 251 = 6,526 bytes, which does not divide 65,536, so a piece
  // of that size that was swapped or dropped cannot go unnoticed.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// Answers are compared as text, so the order of the members and the absence of spaces are part of
// what is expected. The printer's own body travels inside as base64.
std::string upload_answer(const std::string& body, int status = 200) {
  return R"({"status":)" + std::to_string(status) + R"(,"bodyBase64":")" + base64_of(body) + "\"}";
}
std::string range_answer(const std::string& body, std::uint64_t uploaded, int status = 200) {
  std::string answer = upload_answer(body, status);
  // Drops the closing brace so that uploadedBytes can follow as the last member:
  // {"status":200,"bodyBase64":"..."} becomes {"status":200,"bodyBase64":"...","uploadedBytes":0}.
  answer.pop_back();
  return answer + R"(,"uploadedBytes":)" + std::to_string(uploaded) + "}";
}

// The bridge over a private LAN of the test's own, with raw upload receivers on it.
struct PrinterUploads : BridgeFixture {
  void SetUp() override {
    auto made = LanNamespace::create();
    // Where no such LAN can be made the test is skipped, not failed. GoogleTest still runs
    // TearDown() after a skip here, so TearDown() must not touch lan, which is then null.
    if (!made) GTEST_SKIP() << made.error().text;
    lan = std::move(*made);
    auto& settings = state()->settings;
    // A wrong outcome shows as a limit's text, not as a hang.
    settings.connect_limit = 10s;
    // Generous values, so that no ordinary upload runs into them; the deadline test lowers them
    // one at a time.
    settings.single_upload_limit = settings.ranged_upload_limit = 60s;
    settings.cc2_upload_action_limit = 60s;
  }
  void TearDown() override {
    bind_account(app->states, std::nullopt);
    settle();
    // The receivers go last, once the account is unbound and settle() has returned, so an upload
    // that ends during those steps still has its other end.
    receivers.clear();
  }
  // Starts a receiver that plays the given replies. The reference stays good while further
  // receivers are added, because the vector holds pointers, but it dangles after
  // receivers.clear(). One reply in the list is enough for several connections: the first test has
  // two uploads answered from a list of one.
  UploadReceiver& receiver(std::uint16_t port, std::vector<UploadReply> replies) {
    auto started = UploadReceiver::start(*lan, port, std::move(replies));
    EXPECT_TRUE(started.has_value()) << started.error().text;
    receivers.push_back(std::move(*started));
    return *receivers.back();
  }
  std::string open_printer(const std::string& protocol = "anycubic") {
    return open_at(lan->peer_address(), protocol);
  }
  // Opening a session needs no reachable printer. Tests open sessions at addresses where nobody
  // listens and see the failure only when they upload.
  std::string open_at(const std::string& host, const std::string& protocol = "anycubic") {
    return json::parse(
        call(request("open", {{"host", host}, {"protocol", protocol}})))["sessionId"];
  }
  std::shared_ptr<PrinterSession> session_of(const std::string& id) {
    return bridge().sessions.at(id);
  }
  // A print file of the session, as a verified download leaves it.
  std::string add_file(const std::string& session, const std::string& bytes) {
    // Ids are 43 characters long: 42 times 'U' and a letter counted up from 'a'. A test can add 26
    // files before the letters run out, and the one that uses the id ending in 'z' as unknown
    // relies on adding fewer.
    const std::string id = std::string(42, 'U') + static_cast<char>('a' + files_made++);
    const fs::path path = sessions_folder() / session / id;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its record is made.
    std::ofstream(path, std::ios::binary) << bytes;
    register_file(session, id, {path, md5_hex(bytes), bytes.size()});
    return id;
  }
  // Puts a record under the id, replacing one that is there. Called directly, it can record a path
  // outside the session's folder or a size and MD5 that add_file() would not give.
  void register_file(const std::string& session, const std::string& id, PrintFile file) {
    (void)session_of(session)->print_files.with(
        [&](auto& files) { files[id] = std::make_shared<const PrintFile>(std::move(file)); });
  }
  json anycubic_upload(const std::string& file_id, json more = json::object()) {
    json members{{"fileId", file_id}, {"port", 18910}, {"path", "/upload"}, {"method", "POST"}};
    // Members in `more` win over the defaults of the same name, which lets a test break one rule
    // of an otherwise good request. The merge is shallow: a "headers" object is taken as a whole.
    members.update(more);
    return members;
  }
  json cc2_headers(const std::string& bytes) {
    return {{"Content-Type", "application/octet-stream"},
            {"X-File-Name", "模型_1.gcode"},
            {"X-File-MD5", ascii::upper(md5_hex(bytes))},
            {"X-Token", "token-1"}};
  }
  // The one form a CC2 upload may take: PUT to /upload on port 80, chunked, with these four
  // headers. `bytes` must be the content of the file behind `file_id`, or the upload is refused
  // because the MD5 differs.
  json cc2_upload(const std::string& file_id, const std::string& bytes) {
    return {{"fileId", file_id}, {"port", 80},      {"path", "/upload"},
            {"method", "PUT"},   {"chunked", true}, {"headers", cc2_headers(bytes)}};
  }
  std::string cc2_head(std::uint64_t offset, std::uint64_t length, std::uint64_t size,
                       const std::string& bytes) {
    // The end of a Content-Range is inclusive, hence the - 1: offset 1,048,576 and length 1 of
    // 1,048,577 give "bytes 1048576-1048576/1048577". The length must be at least 1, as 0 at
    // offset 0 would wrap round. `bytes` is the whole file and not the range, since every range
    // carries the MD5 of the complete file. Host has no port here, unlike the Anycubic head with
    // its ":18910".
    return "PUT /upload HTTP/1.1\r\nHost: " + lan->peer_address() +
           "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(length) +
           "\r\nContent-Range: bytes " + std::to_string(offset) + "-" +
           std::to_string(offset + length - 1) + "/" + std::to_string(size) +
           "\r\nContent-Type: application/octet-stream\r\nX-File-Name: 模型_1.gcode\r\n"
           "X-File-MD5: " +
           ascii::upper(md5_hex(bytes)) + "\r\nX-Token: token-1\r\n\r\n";
  }
  std::string upload(const std::string& session, json members) {
    return on(session, "uploadFile", std::move(members));
  }
  // The progress payloads of transfer `id` so far, as {bytes, total}.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_of(const std::string& id) {
    // Events may still be queued on the loop when the upload's answer is in, so they are delivered
    // first. The list covers the whole test so far: a second upload under the same id would add to
    // it, which is why tests read it in between or choose another id.
    fakes.loop.drain();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (const auto& event : fakes.windows.events())
      if (event.name == "printer-lan-event" && event.payload["type"] == "progress" &&
          event.payload["payload"]["id"] == id)
        seen.emplace_back(event.payload["payload"]["bytes"], event.payload["payload"]["total"]);
    return seen;
  }

  std::unique_ptr<LanNamespace> lan;
  std::vector<std::unique_ptr<UploadReceiver>> receivers;
  int files_made = 0;
};

// Pins the request byte for byte, including the order of the headers and the spelling they arrive
// in: "content-type" becomes Content-Type and "X-Printer" becomes x-printer.
TEST_F(PrinterUploads, AnAnycubicPrinterGetsOneRequestOfPrefixFileAndSuffix) {
  auto& printer = receiver(18910, {receipt_reply});
  const std::string session = open_printer();
  const std::string file = file_pattern(150'000);
  const std::string prefix = "--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n";
  const std::string suffix = "\r\n--b--\r\n";
  const json framed{
      {"path", "/upload?x=1"},
      {"prefixBase64", base64_of(prefix)},
      {"suffixBase64", base64_of(suffix)},
      {"headers", {{"content-type", "multipart/form-data; boundary=b"}, {"X-Printer", "one"}}}};
  EXPECT_EQ(upload(session, anycubic_upload(add_file(session, file), framed)),
            upload_answer(taken_receipt));
  const std::string head = "POST /upload?x=1 HTTP/1.1\r\nHost: " + lan->peer_address() +
                           ":18910\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(prefix.size() + file.size() + suffix.size()) +
                           "\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                           "x-printer: one\r\n\r\n";
  // The receiver replies after the complete request, so by the time upload() has returned all the
  // bytes are here.
  const std::string received = printer.received();
  EXPECT_EQ(received.substr(0, head.size()), head);
  // EXPECT_TRUE on purpose: a mismatch prints the size instead of two strings of 150 kB. The head
  // is compared on its own first, where a readable difference helps.
  EXPECT_TRUE(received == head + prefix + file + suffix) << received.size();
  using Seen = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Progress counts bytes of the file alone, without prefix and suffix, in pieces of 64 KiB: two
  // full ones and the remaining 18,928.
  EXPECT_EQ(progress_of("req-1"),
            (Seen{{65'536, 150'000}, {131'072, 150'000}, {150'000, 150'000}}));

  // An empty file: head, prefix and suffix, and no progress to tell.
  json empty = anycubic_upload(add_file(session, ""), framed);
  // An id of its own, so that the events of the first upload, kept under "req-1", are not counted
  // for this one.
  empty["id"] = "req-2";
  EXPECT_EQ(upload(session, empty), upload_answer(taken_receipt));
  const std::string empty_head = "POST /upload?x=1 HTTP/1.1\r\nHost: " + lan->peer_address() +
                                 ":18910\r\nConnection: close\r\nContent-Length: " +
                                 std::to_string(prefix.size() + suffix.size()) +
                                 "\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                                 "x-printer: one\r\n\r\n";
  // received() runs on across connections, so the second request begins where the first one ended.
  EXPECT_EQ(printer.received().substr(received.size()), empty_head + prefix + suffix);
  EXPECT_TRUE(progress_of("req-2").empty());
  EXPECT_EQ(printer.connections(), 2u);
}

TEST_F(PrinterUploads, AnAnycubicUploadThatBreaksTheRulesReachesNoPrinter) {
  auto& printer = receiver(18910, {receipt_reply});
  const std::string session = open_printer();
  const std::string file_id = add_file(session, "G1 X1\n");
  struct Case {
    json members;
    std::string refusal;
  };
  // Each case changes one thing in a request that is otherwise good. 65,537 is one byte above the
  // largest prefix or suffix. For offset, length and chunked it is their presence that counts: a
  // length of 6 is the file's true size and is refused all the same.
  const Case cases[] = {
      {{{"method", "GET"}}, upload_method_refused},
      {{{"method", "DELETE"}}, bad_method},
      {{{"prefixBase64", base64_of(std::string(65'537, 'p'))}}, body_too_long},
      {{{"suffixBase64", base64_of(std::string(65'537, 's'))}}, body_too_long},
      {{{"prefixBase64", "not base64"}}, bad_body_encoding},
      {{{"offset", 0}}, no_chunk_parameters},
      {{{"length", 6}}, no_chunk_parameters},
      {{{"chunked", false}}, no_chunk_parameters},
      {{{"fileId", std::string(43, 'Z')}}, no_such_file},
      {{{"fileId", 7}}, bad_parameters},
      {{{"port", 8080}}, bad_http_port},
      {{{"path", "/up load"}}, bad_path},
      {{{"headers", {{"Content-Length", "1"}}}}, bad_header},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upload(session, anycubic_upload(file_id, c.members)), c.refusal) << c.members;
  // No connection at all means the refusals come before the printer is contacted.
  EXPECT_EQ(printer.connections(), 0u);

  // The largest prefix goes through.
  const std::string prefix(65'536, 'p');
  EXPECT_EQ(upload(session, anycubic_upload(file_id, {{"prefixBase64", base64_of(prefix)}})),
            upload_answer(taken_receipt));
  // 65,536 bytes of prefix and the 6 bytes of "G1 X1\n" make 65,542.
  EXPECT_NE(printer.received().find("\r\nContent-Length: " + std::to_string(65'536 + 6) + "\r\n"),
            std::string::npos);
}

TEST_F(PrinterUploads, TheTransferIdIsReadOnlyOnceThePrinterIsConnected) {
  auto& printer = receiver(18910, {receipt_reply});
  const std::string session = open_printer();
  const std::string unreachable = open_at(lan->host_address());
  const json no_id = anycubic_upload(add_file(session, "G1\n"));
  // Neither request has an id. The unreachable printer yields the connection error and the
  // reachable one the parameter error, which shows that connecting comes first.
  const auto refused =
      upload_file(*app, session_of(unreachable), anycubic_upload(add_file(unreachable, "G1\n")),
                  state()->settings);
  EXPECT_EQ(refused.error().text, connect_failed);
  const auto connected = upload_file(*app, session_of(session), no_id, state()->settings);
  EXPECT_EQ(connected.error().text, bad_parameters);
  EXPECT_TRUE(until([&] { return printer.ended_by_uploader() == 1; }));
  // The connection was made and closed again without a byte of the request on it.
  EXPECT_EQ(printer.received(), "");
}

TEST_F(PrinterUploads, ACc2PrinterGetsRangesOfOneMebibyteEachAfterItTookTheOneBefore) {
  auto& printer = receiver(80, {range_reply, range_reply});
  const std::string session = open_printer("elegoo-cc2");
  // One byte more than a range holds, the smallest file that needs two; the second range is that
  // single byte.
  const std::string file = file_pattern(1'048'577);
  EXPECT_EQ(upload(session, cc2_upload(add_file(session, file), file)),
            range_answer(range_taken, 1'048'577));
  const std::string expected = cc2_head(0, 1'048'576, 1'048'577, file) + file.substr(0, 1'048'576) +
                               cc2_head(1'048'576, 1, 1'048'577, file) + file.substr(1'048'576);
  const std::string received = printer.received();
  EXPECT_EQ(received.substr(0, 400), expected.substr(0, 400));
  EXPECT_TRUE(received == expected) << received.size();
  // The expected steps are 0, then sixteen of 64 KiB up to 1,048,576, then the last byte at
  // 1,048,577. Unlike an Anycubic upload, this one reports a 0 at its start.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps{{0, 1'048'577}};
  for (std::uint64_t sent = 65'536; sent <= 1'048'576; sent += 65'536)
    steps.emplace_back(sent, 1'048'577);
  steps.emplace_back(1'048'577, 1'048'577);
  EXPECT_EQ(progress_of("req-1"), steps);

  // Exactly one mebibyte is one range.
  const std::string whole = file_pattern(1'048'576);
  EXPECT_EQ(upload(session, cc2_upload(add_file(session, whole), whole)),
            range_answer(range_taken, 1'048'576));
  EXPECT_TRUE(printer.received().substr(received.size()) ==
              cc2_head(0, 1'048'576, 1'048'576, whole) + whole);
  // Three ranges went out over two connections: the ranges of one upload share a connection, and
  // the next upload opens its own.
  EXPECT_EQ(printer.connections(), 2u);
}

// uploadedBytes in the answer counts ranges the printer accepted, not bytes written: 1,048,576
// when the second range is refused, 0 when the first one is. The printer's status is passed on, so
// 507 comes back as an answer and not as an error text.
TEST_F(PrinterUploads, ARangeThePrinterRefusesEndsTheUploadWithItsAnswer) {
  const std::string file = file_pattern(1'048'577);
  const std::string refusal = printer_says("HTTP/1.1 200 OK", range_refused);
  struct Case {
    std::vector<UploadReply> replies;
    std::string answer;
    std::size_t requests;  // that reached the printer
  };
  const Case cases[] = {
      {{range_reply, {ReplyAt::after_request, refusal}}, range_answer(range_refused, 1'048'576), 2},
      // Refused at its head: the rest of the range and the next one stay here.
      {{{ReplyAt::after_head, refusal}}, range_answer(range_refused, 0), 1},
      {{{ReplyAt::after_head, printer_says("HTTP/1.1 507 Full", "full")}},
       range_answer("full", 0, 507),
       1},
  };
  for (const auto& c : cases) {
    auto& printer = receiver(80, c.replies);
    const std::string session = open_printer("elegoo-cc2");
    EXPECT_EQ(upload(session, cc2_upload(add_file(session, file), file)), c.answer);
    // The upload closed its connection: all it sent is in.
    EXPECT_TRUE(until([&] { return printer.ended_by_uploader() == 1; }));
    // Counts request lines in the raw bytes. The file consists of lower-case letters only, so none
    // can turn up inside a body.
    std::size_t requests = 0;
    for (auto at = printer.received().find("PUT /upload HTTP/1.1\r\n"); at != std::string::npos;
         at = printer.received().find("PUT /upload HTTP/1.1\r\n", at + 1))
      ++requests;
    EXPECT_EQ(requests, c.requests);
    // Frees port 80 for the receiver of the next round; `printer` must not be used after this.
    receivers.clear();
  }
}

TEST_F(PrinterUploads, ARangeTakenByThePrinterCountsEvenWhenItsWriterWasCutOff) {
  // The printer takes the range as soon as it starts, then resets the connection.
  receiver(80, {{ReplyAt::after_body_bytes, printer_says("HTTP/1.1 200 OK", range_taken), 1,
                 AfterReply::close}});
  const std::string session = open_printer("elegoo-cc2");
  const std::string file = file_pattern(1'048'576);
  EXPECT_EQ(upload(session, cc2_upload(add_file(session, file), file)),
            range_answer(range_taken, 1'048'576));
}

TEST_F(PrinterUploads, ACc2UploadOutsideItsOneFormReachesNoPrinter) {
  auto& printer = receiver(80, {range_reply});
  const std::string session = open_printer("elegoo-cc2");
  const std::string file = file_pattern(100);
  const std::string file_id = add_file(session, file);
  const json good = cc2_upload(file_id, file);
  // Both helpers change a fresh copy of `good`, so no case carries over the change of another. A
  // null value given to with_header() removes the header.
  const auto with = [&](const std::string& key, json value) {
    json members = good;
    members[key] = std::move(value);
    return members;
  };
  const auto with_header = [&](const std::string& name, json value) {
    json members = good;
    if (value.is_null())
      members["headers"].erase(name);
    else
      members["headers"][name] = std::move(value);
    return members;
  };
  // Leaves the member out altogether, which with() cannot do; a missing "chunked" is refused just
  // like a false one.
  json unchunked = good;
  unchunked.erase("chunked");
  struct Case {
    json members;
    std::string refusal;
  };
  // The true size as "length" is refused too. Port 18910 serves Anycubic sessions in these tests,
  // yet a CC2 session may not use it. Among the file names, the ending must be in lower case with
  // something before it, and 115 + 6 = 121 characters are too many.
  const Case cases[] = {
      {unchunked, bad_chunked_upload},
      {with("chunked", false), bad_chunked_upload},
      {with("method", "POST"), bad_chunked_upload},
      {with("path", "/upload2"), bad_chunked_upload},
      {with("offset", 0), bad_chunked_upload},
      {with("length", 100), bad_chunked_upload},
      {with("prefixBase64", base64_of("x")), bad_chunked_upload},
      // Method and port are read before the upload's own form.
      {with("method", "GET"), upload_method_refused},
      {with("port", 18910), bad_http_port},
      {with_header("X-Token", nullptr), bad_header},
      {with_header("X-Extra", "1"), bad_header},
      {with_header("Content-Type", "text/plain"), bad_header},
      {with_header("X-File-MD5", std::string(32, '0')), file_md5_differs},
      {with_header("X-File-Name", "a.GCODE"), bad_file_name},
      {with_header("X-File-Name", ".gcode"), bad_file_name},
      {with_header("X-File-Name", "a b.gcode"), bad_file_name},
      {with_header("X-File-Name", std::string(115, 'a') + ".gcode"), bad_file_name},
      {with_header("X-Token", "   "), bad_printer_token},
  };
  for (const auto& c : cases) EXPECT_EQ(upload(session, c.members), c.refusal) << c.members;
  EXPECT_EQ(printer.connections(), 0u);
  // The unchanged request goes through, so each refusal above is due to the one thing its case
  // altered.
  EXPECT_EQ(upload(session, good), range_answer(range_taken, 100));
}

TEST_F(PrinterUploads, TheLocalFileMustStillBeTheOneThatWasVerified) {
  auto& printer = receiver(18910, {receipt_reply});
  const std::string session = open_printer();
  const std::string file_id = add_file(session, "G1 X1\n");
  // The content grows from 6 to 7 bytes while the record keeps the old size and MD5. The change is
  // noticed before a connection is made.
  std::ofstream(sessions_folder() / session / file_id, std::ios::binary) << "G1 X10\n";
  EXPECT_EQ(upload(session, anycubic_upload(file_id)), local_file_changed);
  EXPECT_EQ(printer.connections(), 0u);

  // A path that opens but cannot be read, of the recorded size.
  const fs::path folder = root.path() / "not-a-file";
  fs::create_directory(folder);
  // On Linux a folder can be opened for reading, but read() on it fails. Recording the size that
  // stat() reports gets the entry past the size comparison, so that the failing read is what ends
  // the upload.
  struct stat status {};
  ASSERT_EQ(stat(folder.c_str(), &status), 0);
  register_file(session, std::string(43, 'D'),
                {folder, md5_hex(""), static_cast<std::uint64_t>(status.st_size)});
  EXPECT_EQ(upload(session, anycubic_upload(std::string(43, 'D'))), local_file_unreadable);
  EXPECT_EQ(upload(session, anycubic_upload(std::string(42, 'U') + "z")), no_such_file);
}

TEST_F(PrinterUploads, AFileThatChangesWhileItIsSentFailsBeforeAnotherByteGoesOut) {
  auto& printer = receiver(18910, {silence});
  const std::string session = open_printer();
  const fs::path path = root.path() / "grows.gcode";
  const std::string file = file_pattern(100'000);
  std::ofstream(path, std::ios::binary) << file;
  // Builds by hand what the bridge would otherwise prepare, so that the test can step in between
  // pieces. Every call opens its own connection and its own descriptor, and the plan owns both, so
  // a plan serves one upload. `size` is what the upload believes the file to have, whatever is on
  // disk by then.
  const auto plan = [&](bool ranged, std::uint64_t size) {
    auto stream = net::NetStream::connect(lan->peer_address(), 18910, 5s, {});
    EXPECT_TRUE(stream.has_value());
    return printer_lan_upload::Plan{"HEAD\r\n\r\n",
                                    {'P'},
                                    {'S'},
                                    {},
                                    ranged,
                                    size,
                                    Descriptor(::open(path.c_str(), O_RDONLY)),
                                    std::move(*stream),
                                    18910,
                                    session_of(session)};
  };
  std::vector<std::uint64_t> seen;
  // The file grows by one byte once its last piece went out.
  const auto grow_at_the_end = [&](std::uint64_t bytes) {
    seen.push_back(bytes);
    // The callback runs after the last piece has gone out and before the upload goes on, so the
    // extra byte is in the file by the time its end is checked.
    if (bytes == file.size()) std::ofstream(path, std::ios::binary | std::ios::app) << "x";
  };
  EXPECT_EQ(printer_lan_upload::upload(plan(false, file.size()),
                                       std::chrono::steady_clock::now() + 60s, grow_at_the_end)
                .error()
                .text,
            local_file_changed);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{65'536, 100'000}));
  ASSERT_TRUE(until([&] { return printer.ended_by_uploader() == 1; }));
  // The suffix 'S' is absent: the upload stopped between the last byte of the file and the suffix,
  // leaving the printer with an incomplete request.
  EXPECT_TRUE(printer.received() == "HEAD\r\n\r\nP" + file) << printer.received().size();

  // A ranged upload reads its last range and one byte more before sending it.
  EXPECT_EQ(printer_lan_upload::upload(plan(true, file.size()),
                                       std::chrono::steady_clock::now() + 60s, [](std::uint64_t) {})
                .error()
                .text,
            local_file_changed);
  ASSERT_TRUE(until([&] { return printer.ended_by_uploader() == 2; }));
  // Still the 8 bytes of "HEAD\r\n\r\n", the 'P' and the file from the first upload. The ranged
  // one found 100,001 bytes where 100,000 were planned and sent nothing, not even its head.
  EXPECT_EQ(printer.received().size(), 9 + file.size());
}

TEST_F(PrinterUploads, APrinterThatCannotBeReachedGetsNothing) {
  // This address exists but no receiver listens there, so the connection is refused at once
  // instead of running into the limit.
  const std::string refused = open_at(lan->host_address());
  EXPECT_EQ(upload(refused, anycubic_upload(add_file(refused, "G1\n"))), connect_failed);
  // Nobody has the LAN's third address: the connection never comes about.
  state()->settings.connect_limit = 500ms;
  // Swaps the last character of the peer's address for a 3, which relies on the address ending in
  // a single digit.
  const std::string nowhere =
      open_at(lan->peer_address().substr(0, lan->peer_address().size() - 1) + "3");
  EXPECT_EQ(upload(nowhere, anycubic_upload(add_file(nowhere, "G1\n"))), step_unfinished);
}

TEST_F(PrinterUploads, AnAnswerThatEndsTheUploadComesWhileTheFileIsStillGoingOut) {
  // At 16 MiB much of the file is still unsent when the reply comes; a small one could already
  // have vanished into the socket buffers.
  const std::string file = file_pattern(16 * 1'048'576);
  struct Case {
    UploadReply reply;
    std::string outcome;
  };
  // In the first case the announced 5 bytes of body do not follow, so the status alone must end
  // the upload. In the second no answer arrives before the close, unlike the CC2 range above that
  // counted because its answer was complete.
  const Case cases[] = {
      // Refused at once, and the connection stays open without another byte read.
      {{ReplyAt::after_head, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\n", 0,
        AfterReply::hold},
       "打印机拒绝接收文件（HTTP 500），请在设备上核对"},
      // Reset under the writer.
      {{ReplyAt::after_body_bytes, "", 1, AfterReply::close}, upload_interrupted},
  };
  for (const auto& c : cases) {
    auto& printer = receiver(18910, {c.reply});
    const std::string session = open_printer();
    EXPECT_EQ(upload(session, anycubic_upload(add_file(session, file))), c.outcome);
    // The rest of the file stayed here, and the single connection below shows that the upload was
    // not tried again.
    EXPECT_LT(printer.received().size(), file.size());
    EXPECT_EQ(printer.connections(), 1u);
    receivers.clear();
  }
}

TEST_F(PrinterUploads, APrinterThatNeverAnswersEndsTheUploadAtItsDeadline) {
  receiver(18910, {silence});
  receiver(80, {silence});
  // The limits are changed on the live settings, also after a session was opened, and apply to the
  // next upload. One at a time is made short, so it is clear which of them ended the upload.
  state()->settings.single_upload_limit = 300ms;
  const std::string anycubic = open_printer();
  EXPECT_EQ(upload(anycubic, anycubic_upload(add_file(anycubic, "G1\n"))), upload_timed_out);
  const std::string cc2 = open_printer("elegoo-cc2");
  const std::string file = file_pattern(10);
  state()->settings.ranged_upload_limit = 300ms;
  EXPECT_EQ(upload(cc2, cc2_upload(add_file(cc2, file), file)), upload_timed_out);
  // A CC2 upload is also held to the limit of its whole action.
  state()->settings.ranged_upload_limit = 60s;
  state()->settings.cc2_upload_action_limit = 300ms;
  EXPECT_EQ(upload(cc2, cc2_upload(add_file(cc2, file), file)), upload_timed_out);
  EXPECT_EQ(receivers[0]->connections(), 1u);
  // Receivers are kept in the order they were started: index 0 is port 18910, index 1 is port 80
  // with its two timed-out uploads.
  EXPECT_EQ(receivers[1]->connections(), 2u);
}

TEST_F(PrinterUploads, ClosingTheSessionDropsTheUploadAndItsConnection) {
  auto& printer = receiver(18910, {silence});
  const std::string session = open_printer();
  const auto pending =
      start(request("uploadFile", anycubic_upload(add_file(session, file_pattern(4 * 1'048'576)),
                                                  {{"sessionId", session}})));
  // Closing must hit an upload that is under way, so the test waits for its first bytes. The
  // silent printer makes sure it cannot finish by itself in the meantime.
  ASSERT_TRUE(until([&] { return !printer.received().empty(); }));
  EXPECT_EQ(on(session, "close"), "null");
  // The pending request still gets an answer, the text for a closed session, and the printer then
  // sees its connection end.
  EXPECT_EQ(finish(pending), session_closed);
  EXPECT_TRUE(until([&] { return printer.ended_by_uploader() == 1; }));
  EXPECT_EQ(printer.connections(), 1u);
}

}  // namespace
}  // namespace corvane::printer_lan::testing
