/*
 * Maps method names to ids and typed parameter records, and back to requests. A table generated
 * from RPC_METHOD_TABLE pairs each name with a reader for its record; an index grouped by name
 * length, computed at compile time, speeds up the search. An incoming request goes through find,
 * then its entry's reader, and becomes a Method; an outgoing one is built from the Method's name
 * and params.
 */
#include <rpc/method.hpp>

#include <array>

namespace rpc {

namespace {

using ReadRecord = std::expected<MethodParams, Error> (*)(const std::optional<json::Value>&);

// One instance per record type gives all readers the same signature, so they fit in one table.
// Methods without params ignore whatever was sent.
template <class R>
std::expected<MethodParams, Error> read_record(const std::optional<json::Value>& params) {
  if constexpr (std::is_same_v<R, NoParams>) {
    return NoParams{};
  } else {
    auto record = read_params<R>(params);
    if (!record) return std::unexpected(std::move(record.error()));
    return MethodParams(std::move(*record));
  }
}

struct Entry {
  std::string_view name;
  ReadRecord read;
};

// An entry's position is the numeric value of its MethodId; find and method_name cast between the
// two without a check.
constexpr std::array<Entry, kMethodCount> kTable = {{
#define RPC_METHOD_ENTRY(id, name, record) {name, &read_record<record>},
    RPC_METHOD_TABLE(RPC_METHOD_ENTRY)
#undef RPC_METHOD_ENTRY
}};

// The table's entries grouped by the byte length of their names, so that a
// lookup compares only the names of the length asked for.
constexpr std::size_t kLongestName = 25;

struct ByLength {
  // The entries of length n are index[first[n]] up to index[first[n + 1]].
  std::array<std::uint8_t, kLongestName + 2> first{};
  std::array<std::uint8_t, kMethodCount> index{};
};

// A counting sort. For name lengths 3, 5, 3 the counts land in first[4] = 2 and first[6] = 1; the
// running sum makes first[3] = 0, first[4] = 2, first[5] = 2 and first[6] = 3. Length 3 thus owns
// slots 0 and 1, and length 5 owns slot 2.
constexpr ByLength group_by_length() {
  ByLength groups;
  for (const Entry& entry : kTable) {
    // During constant evaluation a throw is a compile error, so an overlong name stops the build.
    if (entry.name.size() > kLongestName) throw "a method name is longer than kLongestName";
    ++groups.first[entry.name.size() + 1];
  }
  for (std::size_t n = 1; n < groups.first.size(); ++n) groups.first[n] += groups.first[n - 1];
  // A copy serves as the write positions, since `first` must keep the group starts for lookups.
  auto next = groups.first;
  for (std::size_t i = 0; i < kTable.size(); ++i)
    groups.index[next[kTable[i].name.size()]++] = static_cast<std::uint8_t>(i);
  return groups;
}

constexpr ByLength kByLength = group_by_length();

}  // namespace

std::string_view method_name(MethodId id) {
  return kTable[static_cast<std::size_t>(id)].name;
}

std::optional<MethodId> Method::find(std::string_view name) {
  // Also keeps the access to first[size + 1] within the array.
  if (name.size() > kLongestName) return std::nullopt;
  for (std::size_t at = kByLength.first[name.size()]; at < kByLength.first[name.size() + 1]; ++at) {
    const std::uint8_t i = kByLength.index[at];
    if (kTable[i].name == name) return static_cast<MethodId>(i);
  }
  return std::nullopt;
}

std::expected<Method, Error> Method::from_request(const Request& request) {
  auto id = find(request.method);
  if (!id) return std::unexpected(Error{kMethodNotFound, "unknown method " + request.method, {}});
  // Pairing without params means "any pad".
  static const std::optional<json::Value> kEmptyObject = json::Value(json::Object{});
  const std::optional<json::Value>& params =
      *id == MethodId::pad_pair && !request.params ? kEmptyObject : request.params;
  auto record = kTable[static_cast<std::size_t>(*id)].read(params);
  if (!record) return std::unexpected(std::move(record.error()));
  return Method(*id, std::move(*record));
}

std::string_view Method::name() const {
  return method_name(id_);
}

json::Value Method::params() const {
  return std::visit(
      [](const auto& record) -> json::Value {
        if constexpr (std::is_same_v<std::decay_t<decltype(record)>, NoParams>)
          return json::Object{};
        else
          return to_value(record);
      },
      record_);
}

Request Method::to_notification() const {
  return Request{"2.0", std::nullopt, std::string(name()), params()};
}

// A call is the notification with an id added.
Request Request::for_call(Id id, const Method& method) {
  Request request = method.to_notification();
  request.id = std::move(id);
  return request;
}

}  // namespace rpc
