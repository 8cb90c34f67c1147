#pragma once

#include <windows.h>

// Owner of an open registry key; receive() hands RegOpenKeyExW the slot to fill.
class CScopedRegKey {
 public:
  CScopedRegKey() = default;
  ~CScopedRegKey() { Close(); }
  CScopedRegKey(const CScopedRegKey&) = delete;
  CScopedRegKey& operator=(const CScopedRegKey&) = delete;
  HKEY get() const { return key_; }
  HKEY* receive() {
    Close();
    return &key_;
  }

 private:
  void Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }
  HKEY key_ = nullptr;
};
