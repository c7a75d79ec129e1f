#include <gtest/gtest.h>
#include <terminal/events.hpp>

namespace {

using namespace terminal;
using Code = Key::Code;

Key with(Key key, bool ctrl, bool alt, bool shift) {
  key.ctrl = ctrl;
  key.alt = alt;
  key.shift = shift;
  return key;
}

TEST(KeyDecoder, ReadsTheFormsTerminalsSend) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"q", {Key::of(U'q')}},
      {"Q[]", {Key::of(U'Q'), Key::of(U'['), Key::of(U']')}},
      {"\x03", {Key::of(U'c', true)}},
      {"\r", {Key::of(Code::enter)}},
      {"\t\x7f", {Key::of(Code::tab), Key::of(Code::backspace)}},
      {"é宽", {Key::of(U'é'), Key::of(U'宽')}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {Key::of(Code::up), Key::of(Code::down), Key::of(Code::right), Key::of(Code::left)}},
      {"\x1bOA\x1bOH\x1bOF", {Key::of(Code::up), Key::of(Code::home), Key::of(Code::end)}},
      {"\x1b[5~\x1b[6~\x1b[1~\x1b[4~\x1b[H",
       {Key::of(Code::page_up), Key::of(Code::page_down), Key::of(Code::home), Key::of(Code::end),
        Key::of(Code::home)}},
      {"\x1b[3~\x1b[2~\x1b[Z",
       {Key::of(Code::delete_key), Key::of(Code::insert), Key::of(Code::back_tab)}},
      {"\x1b[1;5C\x1b[1;2A",
       {with(Key::of(Code::right), true, false, false),
        with(Key::of(Code::up), false, false, true)}},
      {"\x1bx", {with(Key::of(U'x'), false, true, false)}},
      {"\x1b\r\x1b\x03\x1b宽",
       {with(Key::of(Code::enter), false, true, false), with(Key::of(U'c'), true, true, false),
        with(Key::of(U'宽'), false, true, false)}},
      // Esc before a malformed byte is Esc alone; the byte is dropped.
      {"\x1b\xff"
       "a",
       {Key::of(Code::escape), Key::of(U'a')}},
      {"\x1b\x1b", {Key::of(Code::escape), Key::of(Code::escape)}},
      // Focus reports and the like are dropped.
      {"\x1b[Ia", {Key::of(U'a')}},
  };
  for (const Case& c : cases) {
    Decoded decoded = decode_keys(c.bytes, true);
    EXPECT_EQ(decoded.keys, c.keys) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.used, c.bytes.size());
  }
  Key f5 = Key::of(Code::function);
  f5.number = 5;
  EXPECT_EQ(decode_keys("\x1b[15~", true).keys, std::vector{f5});
}

// A held Alt key or a lagging link delivers many Alt+key pairs in one read;
// every one of them must come out, in order, without the work growing faster
// than the input.
TEST(KeyDecoder, DecodesAHundredThousandAltKeysInOneRead) {
  constexpr std::size_t pairs = 100'000;
  std::string bytes;
  for (std::size_t i = 0; i < pairs; ++i) {
    bytes += '\x1b';
    bytes += static_cast<char>('a' + i % 26);
  }
  Decoded decoded = decode_keys(bytes, false);
  ASSERT_EQ(decoded.keys.size(), pairs);
  EXPECT_EQ(decoded.used, bytes.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    ASSERT_EQ(decoded.keys[i],
              with(Key::of(static_cast<char32_t>('a' + i % 26)), false, true, false))
        << i;
  }
}

TEST(KeyDecoder, LeavesAnUnfinishedSequenceForTheNextRead) {
  struct Case {
    std::string bytes;
    std::size_t used;
  };
  const Case cases[] = {{"a\x1b", 1},     {"a\x1b[", 1}, {"a\x1b[1;5", 1},
                        {"a\xe5\xae", 1}, {"\x1bO", 0},  {"a\x1b\xe5", 1}};
  for (const Case& c : cases) {
    Decoded partial = decode_keys(c.bytes, false);
    EXPECT_EQ(partial.used, c.used) << testing::PrintToString(c.bytes);
  }
  // Nothing more came: the Esc was a key of its own.
  EXPECT_EQ(decode_keys("\x1b", true).keys, std::vector{Key::of(Code::escape)});
}

}  // namespace
