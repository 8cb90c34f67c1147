#include "framework/system/com_initializer.h"

#include <objbase.h>

CComInitializer::CComInitializer() : succeeded_(SUCCEEDED(CoInitialize(nullptr))) {}

CComInitializer::~CComInitializer() {
  // A failed CoInitialize must not be balanced, or it would undo the thread's own COM.
  if (succeeded_) CoUninitialize();
}
