#pragma once
// Why a robot description did not become a model. One value per failure; its
// debug form names the case and lists its fields.
#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

namespace kinematics {

struct MjcfError {
  // The XML reader rejected the text (a document without a root element too).
  struct Xml {
    std::string message;
    bool operator==(const Xml&) const = default;
  };
  struct NoWorldbody {
    bool operator==(const NoWorldbody&) const = default;
  };
  struct NoTrunkBase {
    bool operator==(const NoTrunkBase&) const = default;
  };
  // A body below the root without a name: "child of body index N".
  struct UnnamedBody {
    std::string text;
    bool operator==(const UnnamedBody&) const = default;
  };
  // A token of a number attribute is not a number.
  struct BadFloat {
    std::string tag;
    std::string attr;
    std::string value;
    bool operator==(const BadFloat&) const = default;
  };
  // A number attribute holds the wrong count of numbers.
  struct BadVector {
    std::string tag;
    std::string attr;
    std::uint64_t expected = 0;
    std::uint64_t got = 0;
    bool operator==(const BadVector&) const = default;
  };

  std::variant<Xml, NoWorldbody, NoTrunkBase, UnnamedBody, BadFloat, BadVector> kind;

  // e.g. `BadVector { tag: "body", attr: "pos", expected: 3, got: 2 }`
  std::string debug() const;

  bool operator==(const MjcfError&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MjcfError& e) {
  return out << e.debug();
}

}  // namespace kinematics
