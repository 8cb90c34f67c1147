#pragma once

// COM for the current thread for the life of the object.
class CComInitializer {
 public:
  CComInitializer();
  ~CComInitializer();
  CComInitializer(const CComInitializer&) = delete;
  CComInitializer& operator=(const CComInitializer&) = delete;

  bool succeeded() const { return succeeded_; }

 private:
  bool succeeded_ = false;
};
