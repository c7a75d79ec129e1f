/*
 * Turns a Params back into a node tree and then into TOML text. The tree is built by walking the
 * same SECTIONS tuple that read_params uses, so a section added there is both read and written.
 */
#include "gaitd_params/serialize.hpp"

#include "document/toml_text.hpp"
#include "sections/section_fields.hpp"

namespace gaitd_params {

// Values that fit are stored as signed, the kind that whole_number results also get.
// 9223372036854775807 is the last signed one; 9223372036854775808 becomes unsigned.
records::Node unsigned_node(std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return records::Node::of_signed(static_cast<std::int64_t>(value));
  return records::Node::of_unsigned(value);
}

// Sections come out in SECTIONS order under their first names, with none skipped for holding
// default values.
records::Node to_table(const Params& params) {
  std::vector<records::Member> sections;
  std::apply(
      [&](const auto&... defs) {
        (sections.push_back({std::string(defs.name), described_table(params.*defs.member), {}}),
         ...);
      },
      SECTIONS);
  return records::Node::of_object(std::move(sections));
}

std::string to_toml(const Params& params) {
  return toml_text(to_table(params));
}

}  // namespace gaitd_params
