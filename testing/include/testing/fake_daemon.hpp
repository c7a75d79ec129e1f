#pragma once
// A scriptable daemon on a real Unix socket in a temporary folder, for the
// terminal tool's tests. It answers each request line by its method with what
// the test scripted: a result, an error, any bytes (several lines, garbage,
// notifications first, part of a line), and then reads on, closes the
// connection, stalls until the client goes, or goes on writing the last line
// of its bytes (a stream's notification) every 20 ms until the client goes.
// Every line it receives is kept, exactly as it arrived. `hello` answers API
// version 40 unless scripted; other unscripted methods get -32601 "<method>
// is not served".
//
// Connections are served one thread each, as many as the client opens.
// Script before connecting; `lines()` may be read from any thread.
#include <json/value.hpp>
#include <rpc/envelope.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/temp_folder.hpp"

namespace testing {

class FakeDaemon {
 public:
  struct Answer {
    // With `repeat`, what the client sends meanwhile is kept but not answered.
    enum class Then : std::uint8_t { read_on, close, stall, repeat };
    std::string bytes;
    Then then = Then::read_on;
  };
  using Script = std::function<Answer(const rpc::Request& request)>;

  FakeDaemon();
  ~FakeDaemon();
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  void on(const std::string& method, Script script);
  const std::filesystem::path& path() const { return path_; }
  // Every line received so far, "\n" included, in arrival order.
  std::vector<std::string> lines() const;

  // Reply lines for a request's id.
  static std::string result_line(const rpc::Request& request, const json::Value& result);
  static std::string error_line(const rpc::Request& request, std::int32_t code,
                                const std::string& message);
  static std::string hello_line(const rpc::Request& request, std::uint32_t api_version);
  // Scripts that answer every call the same way.
  static Script result(json::Value result);
  static Script error(std::int32_t code, std::string message);

 private:
  void accept_loop();
  void serve(int fd);
  void repeat_until_close(int fd, std::string pending, std::string_view line);
  void keep_lines(std::string& pending);
  Answer answer(const rpc::Request& request);

  TempFolder folder_{"fake-daemon"};
  std::filesystem::path path_;
  int listener_ = -1;
  mutable std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::vector<std::string> lines_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace testing
