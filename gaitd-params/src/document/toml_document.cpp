// Edits of a TOML document as splices of its text.
#include "gaitd_params/toml_document.hpp"

#include <algorithm>
#include <optional>

#include "document/toml_document_index.hpp"

namespace gaitd_params::edit {
// Both ranges carry an end, so lengths must match too: the key a.b is not {"a"}, and a shorter key
// is never read past its end.
bool key_is(const std::vector<KeyPart>& key, std::initializer_list<std::string_view> names) {
  return std::equal(key.begin(), key.end(), names.begin(), names.end(),
                    [](const KeyPart& k, std::string_view name) { return k.name == name; });
}

namespace {

bool is_top_level_pair(const Statement& s) {
  return s.kind == Statement::Kind::key_value && s.owner == -1;
}

// The [name] header, or -1.
int header_of(const std::vector<Statement>& statements, std::string_view name) {
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (statements[i].kind == Statement::Kind::table && key_is(statements[i].key, {name}))
      return static_cast<int>(i);
  }
  return -1;
}

// Finds only the undotted form, `name = ...`; `name.key = ...` does not match. The pointer leads
// into the statement list, which a successful commit replaces, so it must not be used after an
// edit.
const Statement* top_level_pair(const std::vector<Statement>& statements, std::string_view name) {
  for (const Statement& s : statements) {
    if (is_top_level_pair(s) && key_is(s.key, {name})) return &s;
  }
  return nullptr;
}

bool starts_with(const std::vector<KeyPart>& key, std::string_view first, std::string_view second) {
  return key.size() >= 2 && key[0].name == first && key[1].name == second;
}

// Whether `section.field` is written as a table of its own, by a header
// ([section.field]), dotted keys (field.a = 1 in [section], section.field.a =
// 1 at the top) or a dotted member of an inline table.
bool holds_as_table(const std::vector<Statement>& statements, std::string_view section,
                    std::string_view field) {
  for (const Statement& s : statements) {
    if (s.kind != Statement::Kind::key_value) {
      if (starts_with(s.key, section, field)) return true;
      continue;
    }
    if (s.owner == -1) {
      // At the top, section.field = 1 has two parts and sets a plain value; only a third part, as
      // in section.field.a = 1, makes field a table.
      if (s.key.size() > 2 && starts_with(s.key, section, field)) return true;
      if (key_is(s.key, {section})) {
        for (const InlineMember& member : s.members) {
          if (member.key.size() > 1 && member.key[0].name == field) return true;
        }
      }
      continue;
    }
    // Owner -1 was dealt with above, so the index is valid here.
    const Statement& header = statements[static_cast<std::size_t>(s.owner)];
    if (header.kind == Statement::Kind::table && key_is(header.key, {section}) &&
        s.key.size() > 1 && s.key[0].name == field)
      return true;
  }
  return false;
}

// The line indentation of a statement, so that added keys line up with it.
std::string_view indentation(std::string_view text, const Statement& s) {
  // For a key/value only blanks stand before the key, so the search finds nothing and the whole
  // stretch is returned, tabs and spaces as written.
  const std::string_view line =
      text.substr(s.lines.begin, s.key.front().text.begin - s.lines.begin);
  return line.substr(0, line.find_first_not_of(" \t"));
}

}  // namespace

zorl::Result<TomlDocument> TomlDocument::parse(std::string text) {
  auto statements = index_statements(text);
  if (!statements) return zorl::fail(statements.error());
  // The statements hold offsets rather than pointers, so they stay right when the text is moved.
  return TomlDocument(std::move(text), std::move(*statements));
}

TopLevel TomlDocument::top_level(std::string_view name) const {
  // The order of the tests decides: an explicit [name] wins even when [name.sub] comes first in
  // the file, and an undotted pair is told apart before the loop takes any remaining top-level
  // pair as dotted.
  if (header_of(statements_, name) >= 0) return TopLevel::header_table;
  if (const Statement* pair = top_level_pair(statements_, name))
    return pair->inline_table ? TopLevel::inline_table : TopLevel::value;
  bool array = false;
  bool implicit = false;
  for (const Statement& s : statements_) {
    if (s.key.front().name != name) continue;
    if (is_top_level_pair(s)) return TopLevel::dotted_table;
    // [[name]] sets both flags, which is why array is looked at before implicit after the loop.
    // Keys under some header that merely share the name set neither.
    if (s.kind == Statement::Kind::table_array && s.key.size() == 1) array = true;
    if (s.kind != Statement::Kind::key_value) implicit = true;
  }
  if (array) return TopLevel::table_array;
  return implicit ? TopLevel::implicit_table : TopLevel::absent;
}

void TomlDocument::commit(std::string edited) {
  // The index follows the text; an edit the index cannot follow is dropped
  // rather than leaving the two apart.
  if (auto statements = index_statements(edited)) {
    text_ = std::move(edited);
    statements_ = std::move(*statements);
  }
}

// Works on a copy, so a dropped edit costs nothing. After a successful one every span, statement
// reference and pointer taken earlier is stale; callers return at once or look things up again.
void TomlDocument::splice(Span span, std::string_view replacement) {
  std::string edited = text_;
  edited.replace(span.begin, span.end - span.begin, replacement);
  commit(std::move(edited));
}

std::string TomlDocument::line_feed() const {
  const std::size_t first = text_.find('\n');
  // The test for first > 0 keeps a text that begins with a line feed from being read before its
  // start.
  return first != std::string::npos && first > 0 && text_[first - 1] == '\r' ? "\r\n" : "\n";
}

void TomlDocument::insert_line(std::size_t at, const std::string& line) {
  // Appending "b = 2\n" to a text ending in "a = 1" would otherwise give "a = 1b = 2"; the missing
  // line feed is put in first.
  const bool unterminated = at == text_.size() && !text_.empty() && text_.back() != '\n';
  splice({at, at}, (unterminated ? line_feed() : "") + line);
}

void TomlDocument::rename_top_level(std::string_view from, std::string_view to) {
  std::vector<Span> names_written;
  for (const Statement& s : statements_) {
    // Header names count from the document's root, key/value names only when no header owns them.
    // A key called `from` inside another table therefore keeps its name.
    const bool top = s.kind != Statement::Kind::key_value || s.owner == -1;
    if (top && s.key.front().name == from) names_written.push_back(s.key.front().text);
  }
  // Back to front, so that earlier offsets stay right.
  std::string edited = text_;
  for (auto it = names_written.rbegin(); it != names_written.rend(); ++it)
    edited.replace(it->begin, it->end - it->begin, toml_key_text(to));
  // All names change in one commit, so [from] and [from.sub] are never indexed half renamed.
  commit(std::move(edited));
}

void TomlDocument::remove_field(std::string_view section, std::string_view field) {
  // One statement or member at a time: each removal moves what follows.
  for (;;) {
    // Asked again each round, since a removal can change the answer: when the last dotted key of a
    // section goes, the section is absent, no removal is found and the loop ends.
    const TopLevel shape = top_level(section);
    std::optional<Span> removal;
    if (shape == TopLevel::header_table || shape == TopLevel::dotted_table) {
      const int header = shape == TopLevel::header_table ? header_of(statements_, section) : -1;
      // The part of the key where the field stands: part 0 for `field = 1` under [section], part 1
      // for `section.field = 1` at the top. Parts after it are not compared, so field.a = 1 goes
      // as well.
      const std::size_t depth = shape == TopLevel::header_table ? 0 : 1;
      for (const Statement& s : statements_) {
        if (s.kind != Statement::Kind::key_value || s.owner != header) continue;
        if (s.key.size() <= depth || (depth == 1 && s.key[0].name != section)) continue;
        if (s.key[depth].name == field) {
          removal = Span{s.attached, s.lines.end};
          break;
        }
      }
    } else if (shape == TopLevel::inline_table) {
      const Statement& table = *top_level_pair(statements_, section);
      const auto& members = table.members;
      const auto found = std::find_if(members.begin(), members.end(), [&](const InlineMember& m) {
        return m.key.front().name == field;
      });
      if (found == members.end()) return;
      // A lone member has no separator to take along, so the whole value is rewritten; nothing is
      // left that another round could match.
      if (members.size() == 1) {
        splice(table.value, "{}");
        return;
      }
      // The member with the separator after it, or for the last one the
      // separator before it.
      const std::size_t i = static_cast<std::size_t>(found - members.begin());
      // In `{ a = 1, b = 2 }`, removing a cuts "a = 1, " and leaves `{ b = 2 }`; removing b cuts
      // ", b = 2" and leaves `{ a = 1 }`.
      removal = i + 1 < members.size() ? Span{members[i].item.begin, members[i + 1].item.begin}
                                       : Span{members[i - 1].item.end, members[i].item.end};
    }
    if (!removal) return;
    // A removal that went through shortens the text. An unchanged size means commit dropped the
    // edit, and without this test the loop would try the same one forever.
    const std::size_t before = text_.size();
    splice(*removal, "");
    if (text_.size() == before) return;
  }
}

zorl::Result<void> TomlDocument::set_field(std::string_view section, std::string_view field,
                                           const records::Node& value) {
  const std::string key = std::string(section) + "." + std::string(field);
  // Checked ahead of the section's shape, because a plain field next to field.a or [section.field]
  // would define the same name twice, which TOML forbids.
  if (holds_as_table(statements_, section, field))
    return zorl::fail("cannot set " + key + ": the file holds it as a table");
  const std::string written = toml_value_text(value);
  const std::string pair = toml_key_text(field) + " = " + written;
  const std::string nl = line_feed();
  switch (top_level(section)) {
    case TopLevel::absent: {
      // One blank line between the last table and the new one.
      std::string gap;
      // A text ending in "x = 1" gets two line feeds, one ending in "x = 1\n" gets one, and one
      // already ending in a blank line, or empty, gets none.
      if (!text_.empty() && !text_.ends_with(nl + nl)) gap = text_.back() == '\n' ? nl : nl + nl;
      splice({text_.size(), text_.size()},
             gap + "[" + toml_key_text(section) + "]" + nl + pair + nl);
      return {};
    }
    case TopLevel::header_table:
    case TopLevel::dotted_table: {
      const bool header_form = top_level(section) == TopLevel::header_table;
      const int header = header_form ? header_of(statements_, section) : -1;
      const Statement* last = nullptr;
      for (const Statement& s : statements_) {
        if (s.kind != Statement::Kind::key_value || s.owner != header) continue;
        if (!header_form && s.key[0].name != section) continue;
        if (header_form ? key_is(s.key, {field}) : key_is(s.key, {section, field})) {
          // The cut stops before the line feed, so the line keeps its own ending.
          splice({s.value.begin, s.line_rest}, written);
          return {};
        }
        last = &s;
      }
      const std::string line = header_form ? pair : toml_key_text(section) + "." + pair;
      // The dotted form always finds a last key, since such a key is what gave the section that
      // shape. The else branch is thus reached only for a [section] without keys, and header is a
      // real index there, not -1.
      if (last) {
        insert_line(last->lines.end, std::string(indentation(text_, *last)) + line + nl);
      } else {
        // Directly below the header line, ahead of any sub-table that would otherwise take the
        // key.
        insert_line(statements_[static_cast<std::size_t>(header)].lines.end, line + nl);
      }
      return {};
    }
    case TopLevel::inline_table: {
      const Statement& table = *top_level_pair(statements_, section);
      for (const InlineMember& member : table.members) {
        if (key_is(member.key, {field})) {
          splice(member.value, written);
          return {};
        }
      }
      if (table.members.empty()) {
        splice(table.value, "{ " + pair + " }");
      } else {
        // Added right behind the last value, so the blank before the brace survives: `{ a = 1 }`
        // becomes `{ a = 1, b = 2 }`.
        const std::size_t end = table.members.back().item.end;
        splice({end, end}, ", " + pair);
      }
      return {};
    }
    case TopLevel::implicit_table: {
      // Its own header ahead of the first sub-table, so the key cannot fall
      // into the last of them.
      for (const Statement& s : statements_) {
        if (s.kind != Statement::Kind::key_value && s.key.front().name == section) {
          // Inserting at `attached` rather than at the header's line keeps the comments above the
          // sub-table with that sub-table.
          splice({s.attached, s.attached},
                 "[" + toml_key_text(section) + "]" + nl + pair + nl + nl);
          return {};
        }
      }
      return {};
    }
    case TopLevel::table_array:
    case TopLevel::value:
      break;
  }
  return zorl::fail("cannot set " + key + ": " + std::string(section) +
                    " is not a table in the file");
}

std::vector<TableArrayEntry> TomlDocument::table_array_entries(
    const std::vector<std::string_view>& path) const {
  // A prefix test by name. The size comparison has to come first, as this form of std::equal does
  // not check the end of the statement's key.
  auto under = [&](const Statement& s) {
    return s.key.size() >= path.size() &&
           std::equal(path.begin(), path.end(), s.key.begin(),
                      [](std::string_view p, const KeyPart& k) { return k.name == p; });
  };
  std::vector<TableArrayEntry> entries;
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    const Statement& header = statements_[i];
    if (header.kind != Statement::Kind::table_array || header.key.size() != path.size() ||
        !under(header))
      continue;
    std::size_t last = i;
    // For the path policy.skill, the entry runs on through its keys and [policy.skill.params], and
    // ends at the next [[policy.skill]], whose key is no longer than the path, or at an unrelated
    // header such as [walk].
    for (std::size_t j = i + 1; j < statements_.size(); ++j) {
      const Statement& s = statements_[j];
      // Its sub-tables, such as [path.params], belong to it.
      if (s.kind != Statement::Kind::key_value && (s.key.size() == path.size() || !under(s))) break;
      last = j;
    }
    const std::size_t content_end = statements_[last].lines.end;
    std::size_t end = content_end;
    while (end < text_.size()) {
      const std::size_t line_end = text_.find('\n', end);
      const std::size_t next = line_end == std::string::npos ? text_.size() : line_end + 1;
      // A line is blank when the next visible character lies beyond it, or when there is none and
      // the search gives npos. A comment line stops the loop, so comments above the next header
      // stay out of this block.
      if (text_.find_first_not_of(" \t\r\n", end) < next) break;
      end = next;
    }
    entries.push_back({i, {header.attached, end}, content_end});
  }
  return entries;
}

std::optional<std::string> TomlDocument::string_in_table(std::size_t header,
                                                         std::string_view key) const {
  // Ownership is compared by statement index, so keys of the entry's sub-tables, which have their
  // own header, are not seen. `header` must come from the current index, as an edit may renumber
  // the statements.
  for (const Statement& s : statements_) {
    if (s.kind == Statement::Kind::key_value && s.owner == static_cast<int>(header) &&
        key_is(s.key, {key}))
      return string_value(
          std::string_view(text_).substr(s.value.begin, s.value.end - s.value.begin));
  }
  return std::nullopt;
}

}  // namespace gaitd_params::edit
