// A request line from a client is outside input: any bytes either are refused
// or give a request that, written back and read again, is the same request
// with the same text. A request that decodes into a method must survive the
// way back through the method's own params writer. The compact reader takes
// only lines the full reader reads as the same request.
#include <rpc/envelope.hpp>
#include <rpc/method.hpp>
#include <rpc/request_readers.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool ok, const char* what, const std::string& text) {
  if (ok) return;
  std::fprintf(stderr, "request_line: %s\n%s\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = rpc::Request::read(line);
  const auto full = rpc::read_request_in_full(line);
  require(request.has_value() == full.has_value(), "readers differ in refusing", std::string(line));
  rpc::Request compact;
  if (rpc::read_compact_request(line, compact)) {
    require(full && compact == *full, "compact reader reads another request", std::string(line));
  }
  if (!request) {
    require(request.error().text == full.error().text, "readers differ in fault text",
            std::string(line));
    return 0;
  }

  const std::string written = request->write();
  auto again = rpc::Request::read(written);
  require(again.has_value(), "written request is refused", written);
  require(*again == *request, "written request reads as another request", written);
  require(again->write() == written, "second writing differs", written);

  auto method = rpc::Method::from_request(*request);
  if (!method) return 0;
  const rpc::Request rebuilt = method->to_notification();
  const std::string rebuilt_text = rebuilt.write();
  auto reread = rpc::Request::read(rebuilt_text);
  require(reread.has_value(), "rebuilt request is refused", rebuilt_text);
  auto same = rpc::Method::from_request(*reread);
  require(same.has_value(), "rebuilt params are refused", rebuilt_text);
  require(*same == *method, "rebuilt params read as another method", rebuilt_text);
  return 0;
}
