#pragma once
// The monitor's colours: cyan for live values, yellow for warnings, red bold
// for failures, green for good states, magenta for what cannot be shown, dim
// for labels and help.
#include <terminal/style.hpp>
#include <terminal/text.hpp>

#include <string>

namespace gaitctl::monitor::palette {

inline terminal::Style plain() {
  return {};
}
inline terminal::Style dim() {
  return terminal::Style{}.set_dim();
}
inline terminal::Style cyan() {
  return terminal::Style{}.foreground(terminal::colors::cyan);
}
inline terminal::Style cyan_bold() {
  return cyan().set_bold();
}
inline terminal::Style yellow() {
  return terminal::Style{}.foreground(terminal::colors::yellow);
}
inline terminal::Style yellow_bold() {
  return yellow().set_bold();
}
inline terminal::Style red() {
  return terminal::Style{}.foreground(terminal::colors::red);
}
inline terminal::Style red_bold() {
  return red().set_bold();
}
inline terminal::Style green() {
  return terminal::Style{}.foreground(terminal::colors::green);
}
inline terminal::Style magenta() {
  return terminal::Style{}.foreground(terminal::colors::magenta);
}
inline terminal::Style magenta_bold() {
  return magenta().set_bold();
}

inline terminal::Span span(std::string text, terminal::Style style = {}) {
  return terminal::Span(std::move(text), style);
}

}  // namespace gaitctl::monitor::palette
