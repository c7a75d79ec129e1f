#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <terminal/events.hpp>
#include <terminal/screen.hpp>

#include <string>

namespace {

using namespace terminal;

// A pseudo-terminal of a given size: the program's side draws and reads
// keys, the test's side reads what was sent and types.
class Pty {
 public:
  Pty(std::uint16_t columns, std::uint16_t rows) {
    winsize size{rows, columns, 0, 0};
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // The program's side in raw mode, as the full-screen views set it.
    auto raw = RawMode::enter(slave_);
    EXPECT_TRUE(raw);
  }
  ~Pty() {
    close(master_);
    close(slave_);
  }
  int program() const { return slave_; }
  void resize(std::uint16_t columns, std::uint16_t rows) const {
    winsize size{rows, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }
  std::string sent() const {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  void type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(Screen, ClearsOnceThenSendsOnlyWhatChangedAndStartsOverAtANewSize) {
  Pty pty(20, 5);
  Screen screen(pty.program());
  std::string word = "first";
  auto paint = [&](Buffer& frame) { frame.set_string(1, 1, word, {}, 20); };

  ASSERT_TRUE(screen.draw(paint));
  EXPECT_EQ(screen.area(), (Rect{0, 0, 20, 5}));
  std::string first = pty.sent();
  EXPECT_TRUE(first.starts_with("\x1b[0m\x1b[2J")) << first;
  EXPECT_NE(first.find("first"), std::string::npos);

  ASSERT_TRUE(screen.draw(paint));
  EXPECT_EQ(screen.last_frame_bytes(), 0u);
  EXPECT_EQ(pty.sent(), "");

  word = "fix";
  ASSERT_TRUE(screen.draw(paint));
  // "fi" stays; "x" over "r", and the "st" left over are blanked.
  EXPECT_EQ(pty.sent(), "\x1b[2;4H\x1b[0mx  \x1b[0m");

  pty.resize(30, 8);
  ASSERT_TRUE(screen.draw(paint));
  EXPECT_EQ(screen.area(), (Rect{0, 0, 30, 8}));
  std::string resized = pty.sent();
  EXPECT_TRUE(resized.starts_with("\x1b[0m\x1b[2J")) << resized;
  EXPECT_NE(resized.find("fix"), std::string::npos);
}

TEST(EventReader, ReadsKeysAndReportsASizeChangeFirst) {
  Pty pty(20, 5);
  EventReader reader(pty.program());
  auto nothing = reader.poll(std::chrono::milliseconds(0));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  pty.type("j\x1b[6~");
  pty.resize(40, 10);
  auto resized = reader.poll(std::chrono::milliseconds(0));
  ASSERT_TRUE(resized && *resized);
  EXPECT_EQ(std::get<Resized>(**resized).size, (Size{40, 10}));
  auto first = reader.poll(std::chrono::seconds(10));
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::get<Key>(**first), Key::of(U'j'));
  auto second = reader.poll(std::chrono::seconds(10));
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(std::get<Key>(**second), Key::of(Key::Code::page_down));

  // A lone Esc, with nothing after it, is the Esc key.
  pty.type("\x1b");
  auto escape = reader.poll(std::chrono::seconds(10));
  ASSERT_TRUE(escape && *escape);
  EXPECT_EQ(std::get<Key>(**escape), Key::of(Key::Code::escape));
}

}  // namespace
