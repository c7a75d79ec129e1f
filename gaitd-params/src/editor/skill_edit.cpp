#include "gaitd_params/skill_edit.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "gaitd_params/edit.hpp"
#include "gaitd_params/params_lock.hpp"
#include "gaitd_params/params_write.hpp"

namespace gaitd_params::edit {
namespace {

const std::vector<std::string_view> SKILL_TABLE = {"policy", "skill"};

records::Node floats(const std::array<double, 3>& values) {
  std::vector<records::Node> items;
  for (double v : values) items.push_back(records::Node::of_float(v));
  return records::Node::of_array(std::move(items));
}

// The entry's lines, header first, each ended with `nl`.
std::string entry_text(const SkillDef& skill, const std::string& nl) {
  std::string text = "[[policy.skill]]" + nl;
  auto line = [&](std::string_view key, const records::Node& value) {
    text += std::string(key) + " = " + toml_value_text(value) + nl;
  };
  line("name", records::Node::of_string(skill.name));
  if (skill.path) line("path", records::Node::of_string(skill.path->string()));
  line("duration", records::Node::of_float(skill.duration));
  if (skill.chain) line("chain", records::Node::of_bool(true));
  const auto not_zero = [](double v) { return v != 0.0; };  // NaN included
  if (std::any_of(skill.command.begin(), skill.command.end(), not_zero))
    line("command", floats(skill.command));
  if (skill.unwind_s > 0.0) {
    line("unwind", floats(skill.unwind));
    line("unwind_s", records::Node::of_float(skill.unwind_s));
  }
  if (skill.params.action_scale || skill.params.gain_ratio) {
    text += "[policy.skill.params]" + nl;
    if (skill.params.action_scale)
      line("action_scale", records::Node::of_float(*skill.params.action_scale));
    if (skill.params.gain_ratio)
      line("gain_ratio", records::Node::of_float(*skill.params.gain_ratio));
  }
  return text;
}

// Where the top level holds `policy.skill` as anything but [[policy.skill]]
// blocks: a value under [policy] or a dotted key, or a [policy.skill] table.
bool skill_written_otherwise(const TomlDocument& document) {
  const std::vector<Statement>& statements = document.statements();
  for (const Statement& s : statements) {
    if (s.kind == Statement::Kind::table) {
      if (s.key.size() == 2 && s.key[0].name == "policy" && s.key[1].name == "skill") return true;
      continue;
    }
    if (s.kind != Statement::Kind::key_value) continue;
    std::vector<std::string_view> path;
    if (s.owner >= 0) {
      const Statement& header = statements[static_cast<std::size_t>(s.owner)];
      // Keys inside an entry or its sub-tables are the entry's own.
      if (header.key.size() >= 2) continue;
      for (const KeyPart& part : header.key) path.push_back(part.name);
    }
    for (const KeyPart& part : s.key) path.push_back(part.name);
    if (path.size() >= 2 && path[0] == "policy" && path[1] == "skill") return true;
  }
  return false;
}

bool named(const TomlDocument& document, const TableArrayEntry& entry, std::string_view name) {
  const auto written = document.string_in_table(entry.header, "name");
  return written && *written == name;
}

// The entries named `name`, in file order.
std::vector<TableArrayEntry> entries_named(const TomlDocument& document, std::string_view name) {
  std::vector<TableArrayEntry> entries = document.table_array_entries(SKILL_TABLE);
  std::erase_if(entries, [&](const TableArrayEntry& e) { return !named(document, e, name); });
  return entries;
}

// Removes one entry with its comments and the blank lines after it. At the
// end of the text the blank lines before it go too, so no gap is left.
void remove_entry(TomlDocument& document, const TableArrayEntry& entry) {
  Span span = entry.block;
  const std::string& text = document.text();
  if (span.end == text.size()) {
    const std::size_t content =
        span.begin == 0 ? std::string::npos : text.find_last_not_of(" \t\r\n", span.begin - 1);
    span.begin = content == std::string::npos ? 0 : text.find('\n', content) + 1;
  }
  document.replace(span, "");
}

// Removes the entries named `name` beyond the first `keep`, last first. False
// when a removal changes nothing (the document refused it), rather than
// trying it again for ever with the writers' lock held.
bool remove_entries_named(TomlDocument& document, std::string_view name, std::size_t keep) {
  // One at a time: each removal moves what follows.
  for (auto left = entries_named(document, name); left.size() > keep;
       left = entries_named(document, name)) {
    const std::size_t before = document.text().size();
    remove_entry(document, left.back());
    if (document.text().size() == before) return false;
  }
  return true;
}

zorl::Error cannot_remove(const std::filesystem::path& path, std::string_view name) {
  return zorl::Error(path.string() + ": the [[policy.skill]] entries named " + std::string(name) +
                     " cannot be removed");
}

// Appends the first entry of the table: after everything else, with [policy]
// ahead of it when the file has none.
void append_first_entry(TomlDocument& document, std::string entry, bool with_policy_table) {
  const std::string nl = document.line_feed();
  const std::string& text = document.text();
  if (with_policy_table) entry = "[policy]" + nl + nl + entry;
  if (!text.empty() && !text.ends_with(nl + nl))
    entry = (text.ends_with('\n') ? nl : nl + nl) + entry;
  document.replace({text.size(), text.size()}, entry);
}

}  // namespace

zorl::Result<bool> remove_skill_entry(const std::filesystem::path& path, std::string_view name) {
  auto lock = lock_params(path);
  if (!lock) return zorl::fail(lock.error());
  auto editor = Editor::open(path);
  if (!editor) return zorl::fail(editor.error());
  TomlDocument& document = editor->document();
  if (document.top_level("policy") == TopLevel::inline_table) return false;
  if (entries_named(document, name).empty()) return false;
  if (!remove_entries_named(document, name, 0)) return zorl::fail(cannot_remove(path, name));
  if (auto written = write_validated(path, document.text()); !written)
    return zorl::fail(written.error());
  return true;
}

zorl::Result<void> upsert_skill_entry(const std::filesystem::path& path, const SkillDef& skill) {
  auto lock = lock_params(path);
  if (!lock) return zorl::fail(lock.error());
  auto editor = Editor::open(path);
  if (!editor) return zorl::fail(editor.error());
  if (skill.name == "sit_toggle" || skill.name == "ground_pick")
    return zorl::fail(skill.name + ": is driven by the robot itself and cannot be a table entry");

  TomlDocument& document = editor->document();
  const std::string nl = document.line_feed();
  const std::string entry = entry_text(skill, nl);
  const TopLevel policy = document.top_level("policy");
  if (policy == TopLevel::inline_table || policy == TopLevel::value)
    return zorl::fail("[policy] is not a table");
  if (skill_written_otherwise(document)) return zorl::fail("[[policy.skill]] is not a table array");

  const std::vector<TableArrayEntry> entries = document.table_array_entries(SKILL_TABLE);
  if (const auto same = entries_named(document, skill.name); !same.empty()) {
    document.replace({same.front().block.begin, same.front().content_end}, entry);
    // Later entries of the name would win when the table is resolved: they go.
    if (!remove_entries_named(document, skill.name, 1))
      return zorl::fail(cannot_remove(path, skill.name));
  } else if (!entries.empty()) {
    const std::size_t end = entries.back().content_end;
    document.replace({end, end}, nl + entry);
  } else {
    append_first_entry(document, entry, policy == TopLevel::absent);
  }
  return write_validated(path, document.text());
}

}  // namespace gaitd_params::edit
