#pragma once

#include <functional>
#include <vector>

namespace Utils {

// The enumerators' contract with their callbacks: both flags start false, a match is
// counted and copied to out (when given). Returns whether the callback asked to stop.
template <typename Record>
bool OfferToCallback(const std::function<void(const Record&, bool*, bool*)>& callback,
                     const Record& record, std::vector<Record>* out, int* count) {
  bool match = false;
  bool stop = false;
  callback(record, &match, &stop);
  if (match) {
    ++*count;
    if (out) out->push_back(record);
  }
  return stop;
}

}  // namespace Utils
