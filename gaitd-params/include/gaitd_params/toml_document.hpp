#pragma once
// A TOML document that edits keep byte for byte: the text as the operator wrote
// it, with an index of its statements (headers and key/value lines), their
// comment lines and the extent of every value. An edit splices the text and
// indexes it again, so comments, blank lines, quoting and number forms of
// everything not touched survive.
//
// Plain value: copy it to try edits on the side. One thread at a time.
#include <records/node.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorl/error.hpp"

namespace gaitd_params::edit {

// Byte offsets into the document's text, [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct KeyPart {
  std::string name;  // quotes and escapes resolved
  Span text;         // as written
};

// Whether a dotted key is exactly these names, part by part.
bool key_is(const std::vector<KeyPart>& key, std::initializer_list<std::string_view> names);

// One member of an inline table, written `key = value`.
struct InlineMember {
  std::vector<KeyPart> key;
  Span item;  // from the key to the end of the value
  Span value;
};

struct Statement {
  enum class Kind { key_value, table, table_array };
  Kind kind = Kind::key_value;
  std::vector<KeyPart> key;  // dotted key, or a header's name
  // Index of the header statement whose table holds a key/value; -1 for the
  // document's top level (and for headers).
  int owner = -1;
  Span lines;                 // whole lines, from the line start to after its line feed
  std::size_t attached = 0;   // start of the comment lines directly above, else lines.begin
  Span value;                 // key_value: the value as written
  std::size_t line_rest = 0;  // key_value: end of the value's last line, before its line feed
  bool inline_table = false;  // key_value whose value is `{ ... }`
  std::vector<InlineMember> members;  // its members when it is
};

// How the document's top level holds one name.
enum class TopLevel {
  absent,
  header_table,    // [name]
  dotted_table,    // name.key = ... at the top
  inline_table,    // name = { ... }
  implicit_table,  // only [name.sub] or [[name.sub]] headers
  table_array,     // [[name]]
  value,           // name = anything else
};

// One entry of an array of tables written as [[...]] blocks.
struct TableArrayEntry {
  std::size_t header;  // index of its [[...]] statement
  // The comment lines attached above its header, the header, its keys, its
  // sub-tables and the blank lines after them.
  Span block;
  std::size_t content_end;  // after the line feed of its last statement
};

class TomlDocument {
 public:
  // The text must be TOML; a text the index cannot follow is refused with
  // the place of the fault.
  static zorl::Result<TomlDocument> parse(std::string text);

  const std::string& text() const { return text_; }
  const std::vector<Statement>& statements() const { return statements_; }

  TopLevel top_level(std::string_view name) const;

  // Renames the top-level entry `from` in place: header names, dotted keys
  // and the key of an inline table; contents and comments stay.
  void rename_top_level(std::string_view from, std::string_view to);

  // Removes `section`'s key `field` with the comment lines attached above it.
  // A table left empty keeps its header. Nothing happens when the section is
  // absent or no table.
  void remove_field(std::string_view section, std::string_view field);

  // Sets `section`'s key `field` to `value`. An existing key keeps its place
  // and the comments above it; its old value goes whole, a comment after it on
  // its line too. A new key follows the table's last key; a missing section
  // becomes a [section] table at the end. Refused, with nothing changed, when
  // the section is a plain value or an array of tables ("cannot set
  // {section}.{field}: {section} is not a table in the file") or the key is
  // written as a table of its own, [section.field] or field.a = 1 ("cannot
  // set {section}.{field}: the file holds it as a table").
  zorl::Result<void> set_field(std::string_view section, std::string_view field,
                               const records::Node& value);

  // The entries written as [[path]] blocks, in order; an array written
  // inline has none.
  std::vector<TableArrayEntry> table_array_entries(const std::vector<std::string_view>& path) const;

  // The string under `key` in the table that the header statement opens; none
  // when it is absent or no string.
  std::optional<std::string> string_in_table(std::size_t header, std::string_view key) const;

  // Replaces a span of the text with `text`, which must keep it TOML: values
  // go through `toml_value_text` and keys through `toml_key_text`. An edit the
  // index cannot follow leaves the document as it was.
  void replace(Span span, std::string_view text) { splice(span, text); }

  // "\r\n" when the document's first line ends so, else "\n": new lines end
  // the way the operator's lines do.
  std::string line_feed() const;

 private:
  explicit TomlDocument(std::string text, std::vector<Statement> statements)
      : text_(std::move(text)), statements_(std::move(statements)) {}

  void commit(std::string edited);
  void splice(Span span, std::string_view replacement);
  void insert_line(std::size_t at, const std::string& line);

  std::string text_;
  std::vector<Statement> statements_;
};

// How a float is written: always with a point, in the shortest digits that
// read back as the same double. `readable` keeps the fixed form up to 30
// characters and past them takes an exponent ("1.0e200"), which every TOML
// reader takes; `fixed` never takes one (the default text of a key).
enum class FloatForm { readable, fixed };

// A value as one TOML value: strings as basic strings with every character
// that could end them or start a new line escaped, floats as `floats` says,
// arrays as "[4, 5, 6]", objects as inline tables.
std::string toml_value_text(const records::Node& value, FloatForm floats = FloatForm::readable);

// The characters of a string value as written, in any of its four quotings;
// none for any other value.
std::optional<std::string> string_value(std::string_view written);

// A key as written in TOML: bare when it can be, else a basic string.
std::string toml_key_text(std::string_view key);

}  // namespace gaitd_params::edit
