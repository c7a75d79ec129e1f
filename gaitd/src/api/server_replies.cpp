#include "gaitd/api/server_replies.hpp"

namespace gaitd {

json::Value AcceptedReply::to_value() const {
  json::Object object{{"accepted", accepted}};
  if (reason) object.insert_or_assign("reason", *reason);
  return object;
}

rpc::Response AcceptedReply::reply(const rpc::Id& id) const {
  return rpc::Response::success(id, to_value());
}

}  // namespace gaitd
