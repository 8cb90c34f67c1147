/*
 * Tests the environment registry's key format, single registration and prefix teardown. It also
 * tests the guard around registries. An access to a destroyed holder yields nothing at once.
 * Destroying a holder waits until an open access ends. The registries are process-wide, so the
 * tests unregister the environments they add.
 */
#include "monitor_sdk/env/env_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "monitor_sdk/env/registry_guard.h"
#include "monitor_sdk/env/veltrin_env_builder.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

TEST(EnvRegistryTest, RegistersOnceAndLooksUpByKey) {
  TestLogCapture log;
  const std::string key = MakeInstanceKey(7777, L"Mivo");
  EXPECT_EQ(key, "7777&&Mivo");
  VeltrinEnvBuilder first(7777, "Mivo");
  first.SetPid("1");
  RegisterEnv(key, first);
  EXPECT_TRUE(TestLogCapture::Contains("Init 7777&&Mivo veltrin instance."));
  VeltrinEnvBuilder second(7777, "Mivo");
  second.SetPid("2");
  RegisterEnv(key, second);
  EXPECT_TRUE(TestLogCapture::Contains(
      "Failed to init veltrin instance 7777&&Mivo, instance already inited."));
  ASSERT_TRUE(GetEnv(key));
  // The pid set on the first builder shows the second registration did not replace it.
  EXPECT_EQ(GetEnv(key)->pid(), 1);
  EXPECT_FALSE(GetEnv("7777&&Other"));
  UnregisterEnvs(InstanceKeyPrefix(7777));
  EXPECT_FALSE(GetEnv(key));
}

TEST(EnvRegistryTest, TeardownPrefixDoesNotTouchLongerAids) {
  TestLogCapture log;
  // Aid 17777 has 7777 after a digit and aid 77770 has it before one, so only a prefix that
  // includes "&&" keeps them apart.
  for (int64_t aid : {7777, 17777, 77770}) {
    VeltrinEnvBuilder builder(aid, "Mivo");
    RegisterEnv(MakeInstanceKey(aid, L"Mivo"), builder);
  }
  UnregisterEnvs(InstanceKeyPrefix(7777));
  EXPECT_FALSE(GetEnv("7777&&Mivo"));
  EXPECT_TRUE(GetEnv("17777&&Mivo"));
  EXPECT_TRUE(GetEnv("77770&&Mivo"));
  UnregisterEnvs(InstanceKeyPrefix(17777));
  UnregisterEnvs(InstanceKeyPrefix(77770));
}

TEST(EnvRegistryTest, MissingGlobalEnvIsLogged) {
  TestLogCapture log;
  VeltrinEnv env;
  // No global environment is registered here, so the lookup fails and logs.
  EXPECT_FALSE(GetGlobalEnv(env));
  EXPECT_TRUE(TestLogCapture::Contains("ERROR: NO CORRESPONDING GLOBAL ENV!!!"));
}

using TestMap = std::map<int, int>;

TEST(RegistryGuardTest, DestroyedHolderYieldsNothingWithoutWaiting) {
  GuardedRef<TestMap> early;
  GuardedRef<TestMap> late;
  {
    RegistryHolder<TestMap> holder;
    // early is taken while the holder exists; late is never assigned.
    early = holder.Ref();
    GuardedAccess<TestMap> access(holder.Ref());
    ASSERT_TRUE(access);
    (*access.get())[1] = 2;
  }
  // Once the holder's scope has ended, both references give a false access without blocking.
  EXPECT_FALSE(GuardedAccess<TestMap>(early));
  EXPECT_FALSE(GuardedAccess<TestMap>(late));  // empty ref
}

TEST(RegistryGuardTest, DestructionWaitsForAnOpenAccess) {
  auto holder = std::make_unique<RegistryHolder<TestMap>>();
  // The guard's shared lock state is kept past the holder so the test can watch it.
  const std::shared_ptr<dstr_lock_t> lock = holder->Ref().lock;
  std::atomic<bool> destroyed{false};
  std::thread destroyer;
  {
    GuardedAccess<TestMap> access(holder->Ref());
    ASSERT_TRUE(access);
    // The destroyer has to block, because the access in this scope is still open.
    destroyer = std::thread([&] {
      holder.reset();
      destroyed = true;
    });
    // Seen under the lock's mutex, the mark means the destroyer sleeps in its wait for
    // the access to end; one that did not wait would have finished instead.
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> hold(lock->mutex);
      return lock->destroying || destroyed;
    }));
    EXPECT_FALSE(destroyed);
    (*access.get())[1] = 1;  // still usable
  }
  // The access closed at the end of the scope, which lets the destroyer finish.
  destroyer.join();
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace veltrin
