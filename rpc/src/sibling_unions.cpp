/*
 * Reads two result unions by handing the node to read_tagged together with the tag name, the
 * expected-type text and the union's word list. The destination is the caller's own `outcome`,
 * with no local copy in between. Both unions share the tag `outcome` and differ in their words and
 * expected text.
 */
#include <rpc/net_records.hpp>
#include <rpc/pad_records.hpp>
#include <rpc/tagged_union.hpp>

records::Outcome records::ValueReader<rpc::ConnectResult>::read(const records::Node& node,
                                                                rpc::ConnectResult& out) {
  return rpc::read_tagged(node,
                          {.tag = "outcome",
                           .expecting = "internally tagged enum ConnectResult",
                           .words = rpc::kConnectResultWords},
                          out.outcome);
}

records::Outcome records::ValueReader<rpc::PadPairResult>::read(const records::Node& node,
                                                                rpc::PadPairResult& out) {
  return rpc::read_tagged(node,
                          {.tag = "outcome",
                           .expecting = "internally tagged enum PadPairResult",
                           .words = rpc::kPadPairWords},
                          out.outcome);
}
