#pragma once
// What the editor's tests share: a setting's row, which must exist, and an
// editor opened on text written to a test's folder.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "gaitd_params/edit.hpp"
#include "gaitd_params/settings.hpp"
#include "param_file.hpp"

namespace gaitd_params::testing {

inline const Setting& row(std::string_view key) {
  const Setting* setting = edit::find_setting(key);
  EXPECT_NE(setting, nullptr) << key;
  return *setting;
}

inline edit::Editor open_text(const ParamDir& dir, std::string_view text) {
  auto editor = edit::Editor::open(dir.write(text));
  EXPECT_TRUE(editor) << (editor ? "" : editor.error().text);
  return std::move(editor).value();
}

}  // namespace gaitd_params::testing
