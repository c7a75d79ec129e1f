#include "gaitd/api/server_replies.hpp"

#include <rpc/robot_results.hpp>

namespace gaitd {

// The three answers share one wire form; the clients' record writes it.
json::Value AcceptedReply::to_value() const {
  return rpc::to_value(rpc::IntentResult{accepted, reason});
}

rpc::Response AcceptedReply::reply(const rpc::Id& id) const {
  return rpc::Response::success(id, to_value());
}

}  // namespace gaitd
