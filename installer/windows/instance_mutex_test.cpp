/*
 * Checks TakeInstanceMutex against no other holder, against a mutex another holder owns plainly,
 * and against one behind a security descriptor that refuses this user. HoldMutex plays the other
 * installer. Each case gets a fresh mutex name, and the holder's handle lives until the case's
 * loop iteration ends, so the mutex exists while TakeInstanceMutex runs.
 */
#include "installer/windows/instance_mutex.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>


namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

// A mutex held the way another installer holds it: plainly, or with a DACL that keeps
// this user out (as an elevated installer's keeps a plain user's).
CScopedKernelHandle HoldMutex(const std::wstring& name, const wchar_t* sddl) {
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl) {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    attributes.lpSecurityDescriptor = descriptor;
  }
  // The descriptor is freed only when the function returns, after CreateMutexW has used it; with
  // no sddl the pointer stays null and unique_ptr calls no deleter.
  std::unique_ptr<void, LocalFreer> owned(descriptor);
  return CScopedKernelHandle(CreateMutexW(sddl ? &attributes : nullptr, TRUE, name.c_str()));
}

TEST(InstanceMutex, ExistingOrDeniedMutexMeansAnotherInstaller) {
  struct Case {
    const char* what;
    bool held;
    const wchar_t* sddl;
    InstanceMutexState expected;
  } cases[] = {
      {"no other installer", false, nullptr, InstanceMutexState::kFirst},
      {"another installer", true, nullptr, InstanceMutexState::kAlreadyRunning},
      {"another installer whose mutex denies this user", true, L"D:(D;;GA;;;WD)",
       InstanceMutexState::kAlreadyRunning},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The process id and the case index keep the names apart between cases and between runs side
    // by side.
    const std::wstring name = L"Local\\OrvelInstanceMutexTest" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                              std::to_wstring(n++);
    CScopedKernelHandle other;
    if (c.held) {
      other = HoldMutex(name, c.sddl);
      ASSERT_TRUE(other.valid());
    }
    if (c.sddl) {
      // The seam's premise: this platform refuses the denied user the mutex.
      CScopedKernelHandle probe(CreateMutexW(nullptr, TRUE, name.c_str()));
      // Without this refusal the third case would test the same thing as the second.
      ASSERT_FALSE(probe.valid());
      ASSERT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    }
    CScopedKernelHandle mine;
    EXPECT_EQ(c.expected, TakeInstanceMutex(name, &mine));
    // A handle is left in mine only for kFirst.
    EXPECT_EQ(c.expected == InstanceMutexState::kFirst, mine.valid());
  }
}

}  // namespace
