/*
 * Queues errnos by kind of host call and hands them out in order, one for each call; a write limit
 * is used up by the first write that asks.
 */
#include "machine/files/fault_injection.h"

#include <csignal>

namespace pc98 {

void FaultInjection::failNext(HostCall kind, int error, int count) {
  for (int i = 0; i < count; ++i) failures_[kind].push_back(error);
}

int FaultInjection::take(HostCall kind) {
  if (killAt_ != 0 && ++calls_ == killAt_) raise(signal_);
  auto it = failures_.find(kind);
  if (it == failures_.end() || it->second.empty()) return 0;
  int error = it->second.front();
  it->second.pop_front();
  return error;
}

std::optional<size_t> FaultInjection::takeWriteLimit() {
  std::optional<size_t> limit = shortWrite_;
  shortWrite_.reset();
  return limit;
}

// A kill or signal set for a call number stays in force.
void FaultInjection::clear() {
  failures_.clear();
  shortWrite_.reset();
}

}  // namespace pc98
