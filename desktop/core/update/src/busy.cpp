#include "corvane/update/busy.hpp"

namespace corvane::update {

Result<BusyClaim> claim_busy() {
  bool idle = false;
  if (!BUSY.compare_exchange_strong(idle, true)) return corvane::fail(update_busy);
  return BusyClaim(true);
}

}  // namespace corvane::update
