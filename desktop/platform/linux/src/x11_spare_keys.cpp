#include "x11_spare_keys.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace corvane::platform::linux_desktop {
namespace {

// The server's symbols of every key code, read afresh: Xlib's copy of the
// map follows changes only as its events are read.
struct KeyMap {
  explicit KeyMap(Display* display) {
    XDisplayKeycodes(display, &low, &high);
    symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per_code);
  }
  ~KeyMap() {
    if (symbols) XFree(symbols);
  }
  KeyMap(const KeyMap&) = delete;
  KeyMap& operator=(const KeyMap&) = delete;

  // True when `code` gives `only` and nothing else (nothing at all for
  // NoSymbol). The server may repeat a symbol in the columns of other groups.
  bool holds_only(KeyCode code, KeySym only) const {
    if (!symbols || code < low || code > high || per_code < 1) return false;
    const KeySym* first = symbols + (code - low) * per_code;
    return first[0] == only && std::all_of(first, first + per_code, [&](KeySym symbol) {
             return symbol == only || symbol == NoSymbol;
           });
  }

  int low = 0, high = 0, per_code = 0;
  KeySym* symbols = nullptr;
};

// The symbol in both columns: alone, a letter would be read as the pair
// (small, capital) and typed small without Shift.
void set_symbol(Display* display, KeyCode code, KeySym symbol) {
  std::array<KeySym, 2> columns{symbol, symbol};
  XChangeKeyboardMapping(display, code, static_cast<int>(columns.size()), columns.data(), 1);
  // The server has the map before the key that needs it is pressed.
  XSync(display, False);
}

}  // namespace

KeyCode SpareKeys::bind(Display* display, KeySym symbol) {
  const KeyMap map(display);
  if (!map.symbols) return 0;
  // Codes someone else has changed since are no longer lent.
  std::erase_if(loans_, [&](const Loan& loan) { return !map.holds_only(loan.code, loan.symbol); });
  ++binds_;
  const auto lent = std::ranges::find(loans_, symbol, &Loan::symbol);
  if (lent != loans_.end()) {
    lent->used = binds_;
    return lent->code;
  }
  std::optional<KeyCode> spare;
  for (int code = map.high; code >= map.low && !spare; --code)
    if (map.holds_only(static_cast<KeyCode>(code), NoSymbol)) spare = static_cast<KeyCode>(code);
  if (spare) {
    set_symbol(display, *spare, symbol);
    loans_.push_back({*spare, symbol, binds_});
    return *spare;
  }
  if (loans_.empty()) return 0;
  Loan& oldest = *std::ranges::min_element(loans_, {}, &Loan::used);
  set_symbol(display, oldest.code, symbol);
  oldest.symbol = symbol;
  oldest.used = binds_;
  return oldest.code;
}

KeyCode SpareKeys::lent_to(KeySym symbol) const {
  const auto lent = std::ranges::find(loans_, symbol, &Loan::symbol);
  return lent == loans_.end() ? 0 : lent->code;
}

bool SpareKeys::lends(KeyCode code) const {
  return std::ranges::find(loans_, code, &Loan::code) != loans_.end();
}

void SpareKeys::give_back(Display* display) {
  if (loans_.empty()) return;
  const KeyMap map(display);
  for (const Loan& loan : loans_)
    if (map.holds_only(loan.code, loan.symbol)) set_symbol(display, loan.code, NoSymbol);
  loans_.clear();
}

}  // namespace corvane::platform::linux_desktop
