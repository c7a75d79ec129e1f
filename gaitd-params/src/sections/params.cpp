#include "gaitd_params/params.hpp"

#include <fmt/format.h>

#include <cmath>

namespace gaitd_params {

zorl::Duration Params::control_period() const {
  const double seconds = 1.0 / static_cast<double>(control.hz);
  return zorl::Duration(std::llround(seconds * 1e9));
}

namespace {

struct LoadErrorText {
  std::string operator()(const LoadError::Read& e) const {
    return fmt::format("reading {}: {}", e.path, e.source);
  }
  std::string operator()(const LoadError::Parse& e) const {
    return fmt::format("parsing {}: {}", e.path, e.source);
  }
  std::string operator()(const LoadError::ControlHz& e) const {
    return fmt::format("{}: control.hz must be between {} and {}, got {}", e.path, CONTROL_HZ_MIN,
                       CONTROL_HZ_MAX, e.got);
  }
  std::string operator()(const LoadError::MediaBitrate& e) const {
    return fmt::format(
        "{}: media.bitrate must be between {} and {} bits per second, got {} \u2014 the unit is "
        "bits, so 2 Mb/s is 2000000",
        e.path, e.min, e.max, e.got);
  }
};

// Texts from the file (a key, a choice) may hold line breaks; the error stays
// one line so that it cannot forge lines of the log it is written to.
std::string one_line(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string LoadError::text() const {
  return one_line(std::visit(LoadErrorText{}, error));
}

}  // namespace gaitd_params
