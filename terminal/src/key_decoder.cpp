#include <zorl/utf8.hpp>

#include <charconv>

#include "terminal/events.hpp"

namespace terminal {

namespace {

using Code = Key::Code;

// The xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
void apply_modifier(Key& key, int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  key.shift = bits & 1;
  key.alt = bits & 2;
  key.ctrl = bits & 4;
}

std::vector<int> parameters(std::string_view text) {
  std::vector<int> out;
  while (true) {
    std::size_t end = text.find(';');
    int value = 0;
    std::string_view part = text.substr(0, end);
    std::from_chars(part.data(), part.data() + part.size(), value);
    out.push_back(value);
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

std::optional<Key> csi_key(std::string_view params, char final) {
  std::vector<int> numbers = parameters(params);
  Key key;
  switch (final) {
    case 'A':
      key = Key::of(Code::up);
      break;
    case 'B':
      key = Key::of(Code::down);
      break;
    case 'C':
      key = Key::of(Code::right);
      break;
    case 'D':
      key = Key::of(Code::left);
      break;
    case 'H':
      key = Key::of(Code::home);
      break;
    case 'F':
      key = Key::of(Code::end);
      break;
    case 'Z':
      return Key::of(Code::back_tab);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      key = Key::of(Code::function);
      key.number = final - 'P' + 1;
      break;
    case '~': {
      switch (numbers[0]) {
        case 1:
        case 7:
          key = Key::of(Code::home);
          break;
        case 4:
        case 8:
          key = Key::of(Code::end);
          break;
        case 2:
          key = Key::of(Code::insert);
          break;
        case 3:
          key = Key::of(Code::delete_key);
          break;
        case 5:
          key = Key::of(Code::page_up);
          break;
        case 6:
          key = Key::of(Code::page_down);
          break;
        default: {
          static constexpr int function_codes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
          int number = 0;
          for (int i = 0; i < 12; ++i)
            if (function_codes[i] == numbers[0]) number = i + 1;
          if (number == 0) return std::nullopt;
          key = Key::of(Code::function);
          key.number = number;
        }
      }
      if (numbers.size() > 1) apply_modifier(key, numbers[1]);
      return key;
    }
    default:
      return std::nullopt;  // focus, mouse and the like are not asked for
  }
  if (numbers.size() > 1) apply_modifier(key, numbers[1]);
  return key;
}

Key control_key(unsigned char byte) {
  switch (byte) {
    case '\r':
    case '\n':
      return Key::of(Code::enter);
    case '\t':
      return Key::of(Code::tab);
    case 0x7F:
    case 0x08:
      return Key::of(Code::backspace);
    case 0x00:
      return Key::of(U' ', true);
    default:
      if (byte <= 0x1A) return Key::of(static_cast<char32_t>('a' + byte - 1), true);
      return Key::of(static_cast<char32_t>(byte + 0x40), true);
  }
}

// The key of one control byte or UTF-8 character at the front of `bytes`
// (not empty, not starting with Esc). `length` is the bytes it takes: 0 when
// a character is cut short at the end and more may follow; a malformed byte
// takes one and gives no key.
std::optional<Key> plain_key(std::string_view bytes, bool final, std::size_t& length) {
  unsigned char byte = static_cast<unsigned char>(bytes.front());
  if (byte < 0x20 || byte == 0x7F) {
    length = 1;
    return control_key(byte);
  }
  zorl::Utf8Character c = zorl::utf8_front(bytes);
  if (c.length == 0) {
    bool could_continue = bytes.size() < 4 && byte >= 0xC2;
    length = could_continue && !final ? 0 : 1;
    return std::nullopt;
  }
  length = c.length;
  return Key::of(c.code_point);
}

}  // namespace

Decoded decode_keys(std::string_view bytes, bool final) {
  Decoded out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0x1B) {
      if (at + 1 >= bytes.size()) {
        if (!final) break;
        out.keys.push_back(Key::of(Code::escape));
        ++at;
        continue;
      }
      char kind = bytes[at + 1];
      if (kind == '[' || kind == 'O') {
        std::size_t end = at + 2;
        while (end < bytes.size() &&
               (static_cast<unsigned char>(bytes[end]) < 0x40 || bytes[end] > 0x7E))
          ++end;
        if (kind == 'O' && end > at + 2) end = at + 2;  // SS3 takes exactly one byte
        if (end >= bytes.size()) {
          if (!final) break;
          out.keys.push_back(Key::of(Code::escape));
          ++at;
          continue;
        }
        std::string_view params = bytes.substr(at + 2, end - at - 2);
        if (auto key = csi_key(params, bytes[end])) out.keys.push_back(*key);
        at = end + 1;
        continue;
      }
      if (kind == 0x1B) {
        out.keys.push_back(Key::of(Code::escape));
        ++at;
        continue;
      }
      // Esc before a key is that key with Alt. Only the one key after it is
      // read, so a run of Alt keys costs one pass over the bytes.
      std::size_t length = 0;
      std::optional<Key> key = plain_key(bytes.substr(at + 1), final, length);
      if (!key) {
        if (length == 0) break;  // that key is still arriving
        out.keys.push_back(Key::of(Code::escape));
        ++at;
        continue;
      }
      key->alt = true;
      out.keys.push_back(*key);
      at += 1 + length;
      continue;
    }
    std::size_t length = 0;
    std::optional<Key> key = plain_key(bytes.substr(at), final, length);
    if (length == 0) break;  // a character cut short at the end of what arrived
    if (key) out.keys.push_back(*key);
    at += length;
  }
  out.used = at;
  return out;
}

}  // namespace terminal
