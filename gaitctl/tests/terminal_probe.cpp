// Holds the terminal the way the full-screen views do, for the tmux tests:
//
//   terminal_probe show BYTES_FILE   draws until q, Esc or Ctrl+C; after each
//                                    frame BYTES_FILE holds the bytes it sent,
//                                    and BYTES_FILE.pid its process id
//   terminal_probe throw             draws, then dies of an uncaught exception
//   terminal_probe segv              draws, then dies of SIGSEGV
//   terminal_probe fault             draws, then ends with an internal fault
//   terminal_probe lose-input        draws, loses its input terminal, restores
#include <fmt/format.h>
#include <gaitctl/crash_hook.hpp>
#include <gaitctl/terminal_session.hpp>
#include <terminal/layout.hpp>
#include <terminal/widgets.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace {

using namespace terminal;

void paint(Buffer& frame) {
  Rect area = frame.area();
  Block block;
  block.title(Line(" monitor "))
      .title(Line(" q quits ", Style().set_dim()), Title::Position::bottom, Alignment::right);
  block.render(area, frame);
  Rect inner = Block::inner(area);
  std::vector<Rect> rows =
      split(inner, Direction::vertical,
            std::vector{Constraint::length(3), Constraint::length(1), Constraint::min(1)});
  Paragraph({Line(fmt::format("size {}x{}", area.width, area.height)),
             Line("the pad, tof and camera blocks still work — p, t and c toggle them",
                  Style().set_dim()),
             Line("宽字符 wide")})
      .render(rows[0], frame);
  // Two pixels a cell, and two palette cells.
  if (Cell* picture = frame.cell(rows[1].x, rows[1].y)) {
    picture->symbol = "▀";
    picture->fg = Color::rgb(200, 40, 40);
    picture->bg = Color::rgb(10, 20, 30);
  }
  if (Cell* near = frame.cell(static_cast<std::uint16_t>(rows[1].x + 1), rows[1].y))
    near->bg = Color::indexed(196);
  if (Cell* far = frame.cell(static_cast<std::uint16_t>(rows[1].x + 2), rows[1].y))
    far->bg = Color::indexed(33);
}

int show(const std::string& bytes_file) {
  auto session = gaitctl::terminal_setup();
  std::ofstream(bytes_file + ".pid") << getpid() << "\n";
  int status = 0;
  while (true) {
    auto drawn = session->draw(paint);
    if (!drawn) {
      status = 1;
      break;
    }
    std::ofstream(bytes_file, std::ios::trunc) << session->screen.last_frame_bytes() << "\n";
    auto event = session->events.poll(std::chrono::milliseconds(50));
    if (!event) {
      status = 1;
      break;
    }
    if (!*event) continue;
    if (const Key* key = std::get_if<Key>(&**event)) {
      bool quit = key->code == Key::Code::escape ||
                  (key->code == Key::Code::character && key->character == U'q') ||
                  (key->ctrl && key->character == U'c');
      if (quit) break;
    }
  }
  gaitctl::terminal_restore(*session);
  fmt::print("probe done\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "show" && argc > 2) return show(argv[2]);
  auto session = gaitctl::terminal_setup();
  if (!session->draw(paint)) return 1;
  if (mode == "throw") throw std::runtime_error("forced fault");
  if (mode == "segv") std::raise(SIGSEGV);
  if (mode == "fault") gaitctl::crash_hook::fatal_fault("forced fault");
  if (mode == "lose-input") {
    // Leaving raw mode then fails; leaving the alternate screen must still happen.
    int null = open("/dev/null", O_RDONLY);
    dup2(null, session->input_fd);
  }
  gaitctl::terminal_restore(*session);
  return 2;
}
