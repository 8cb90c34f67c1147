#include "monitor_sdk/records/own_names.h"

#include <mutex>
#include <set>

namespace veltrin {

namespace {

struct OwnNames {
  std::mutex mutex;
  std::set<std::wstring> names;
};

// Never destroyed: managers of other instances may still ask while the process exits.
OwnNames& Names() {
  static OwnNames* names = new OwnNames;
  return *names;
}

}  // namespace

void AddOwnName(const std::wstring& name) {
  OwnNames& own = Names();
  std::lock_guard<std::mutex> hold(own.mutex);
  own.names.insert(name);
}

void ForgetOwnName(const std::wstring& name) {
  OwnNames& own = Names();
  std::lock_guard<std::mutex> hold(own.mutex);
  own.names.erase(name);
}

bool IsOwnName(const std::wstring& name) {
  OwnNames& own = Names();
  std::lock_guard<std::mutex> hold(own.mutex);
  return own.names.count(name) != 0;
}

}  // namespace veltrin
