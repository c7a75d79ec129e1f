#pragma once
// What the panel tests read back from a drawn buffer.
#include <gtest/gtest.h>
#include <terminal/buffer.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace screens_test {

// The column (in the buffer's coordinates) where `text` starts on row `y`.
inline std::optional<std::uint16_t> column_of(const terminal::Buffer& buffer, std::uint16_t y,
                                              std::string_view text) {
  std::string row;
  std::vector<std::uint16_t> columns;  // the column of every byte of `row`
  for (std::uint16_t x = buffer.area().x; x < buffer.area().right(); ++x) {
    const terminal::Cell* cell = buffer.cell(x, y);
    row += cell->symbol;
    columns.insert(columns.end(), cell->symbol.size(), x);
  }
  const std::size_t at = row.find(text);
  if (at == std::string::npos) return std::nullopt;
  return columns[at];
}

// The cell where `text` starts on row `y`; fails the test when it is not there.
inline const terminal::Cell& cell_at(const terminal::Buffer& buffer, std::uint16_t y,
                                     std::string_view text) {
  static const terminal::Cell missing;
  const auto x = column_of(buffer, y, text);
  if (!x) {
    ADD_FAILURE() << "no \"" << text << "\" in row " << y << ": " << buffer.row_text(y);
    return missing;
  }
  return *buffer.cell(*x, y);
}

}  // namespace screens_test

namespace screens_test {

// For EXPECT_PRED_FORMAT2: `text` begins with `prefix` (rows are UTF-8, so
// byte counts of substr do not line up with columns).
inline ::testing::AssertionResult begins_with(const char* text_expr, const char*,
                                              const std::string& text, std::string_view prefix) {
  if (text.starts_with(prefix)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << text_expr << " is \"" << text << "\", not beginning with \"" << prefix << "\"";
}

}  // namespace screens_test
