/*
 * Reads a parameter tree by turning each entry of SECTIONS into a field descriptor and handing the
 * whole list to one read_record call, which fills a single Params. Two section types are
 * registered under two names each, and both descriptors of such a pair point at one shared
 * AliasedSection. That shared state is how the second appearance of a section is noticed,
 * whichever name it uses.
 */
#include "sections/sections.hpp"

#include <vector>

#include "sections/section_fields.hpp"

namespace gaitd_params {
namespace {

// A section readable under a second name. Both names fill one record, and
// giving both is the section given twice.
template <class T>
struct AliasedSection {
  // The name a duplicate error reports, even when the repeat came in under the second name.
  std::string_view first_name;
  T* out;
  // Shared by both descriptors, so it must live in one object per section and not be copied into
  // each field.
  bool seen = false;
};

// The cast holds only if target is an AliasedSection of the same T; aliased_field keeps that true
// by pairing pointer and reader itself.
template <class T>
records::Outcome read_aliased(const records::Node& node, void* target) {
  auto& section = *static_cast<AliasedSection<T>*>(target);
  if (section.seen)
    return std::unexpected(records::duplicate_field(section.first_name, node.start));
  // Marked before the read, so a section that fails to parse still counts as given.
  section.seen = true;
  return records::read_into(node, *section.out);
}

// The field keeps a pointer to section, so section must outlive each use of the field.
template <class T>
records::Field aliased_field(std::string_view name, AliasedSection<T>& section) {
  return records::Field{name, false, &section, &read_aliased<T>};
}

}  // namespace

// Any error from the read discards the partly filled Params; the caller gets either a complete
// record or the error.
records::Result<Params> read_params(const records::Node& root) {
  Params out;
  // These two stay in this scope because the fields built below point to them, and they in turn
  // point into out.
  AliasedSection<ZorlDetectorParams> detector{"zorl_detector", &out.zorl_detector};
  AliasedSection<PadImuHeadControlParams> head_control{"pad_imu_head_control",
                                                       &out.pad_imu_head_control};
  // The second names stand just before the first ones, as refusals list them.
  std::vector<records::Field> fields;
  std::apply(
      [&](const auto&... defs) {
        auto add = [&](const auto& def) {
          using Section = std::remove_cvref_t<decltype(out.*def.member)>;
          // The choice goes by the member's type, not its name, so a further section of this type
          // would share the same seen flag.
          if constexpr (std::is_same_v<Section, ZorlDetectorParams>) {
            fields.push_back(aliased_field("detect", detector));
            fields.push_back(aliased_field(def.name, detector));
          } else if constexpr (std::is_same_v<Section, PadImuHeadControlParams>) {
            fields.push_back(aliased_field("imu_head", head_control));
            fields.push_back(aliased_field(def.name, head_control));
          } else {
            fields.push_back(reading_field(def, out));
          }
        };
        (add(defs), ...);
      },
      SECTIONS);
  const records::Shape shape{
      .expecting = "struct Params", .unknown = records::Unknown::refuse, .array_form = false};
  if (auto r = records::read_record(root, shape, fields); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace gaitd_params
