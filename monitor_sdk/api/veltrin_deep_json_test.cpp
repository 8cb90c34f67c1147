// JSON nested far past the reader's limit, from each place the SDK reads JSON: the
// settings answer, a cloud-message poll, the rate-limit answer of a file upload, and the
// caller's texts. jsoncpp throws there, and a throw on an SDK thread ends the host: each is
// refused with a log line, and the program lives on.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "monitor_sdk/api/recorders.h"
#include "monitor_sdk/api/veltrin_wrapper.h"
#include "monitor_sdk/testing/sdk_service_test_support.h"
#include "monitor_sdk/testing/test_support.h"
#include "tests/servers/test_server.h"

namespace veltrin {
namespace {

using veltrin_base::FilePath;

constexpr char kRefused[] = "[vlt_json] Refused a JSON text";

// {"a":{"a":...1...}}, levels deep; its braces balance, as the cloud poll checks first.
std::string DeepObject(int levels) {
  std::string text;
  text.reserve(static_cast<size_t>(levels) * 6 + 1);
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  text.append(static_cast<size_t>(levels), '}');
  return text;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::atomic<int> g_file_results{0};
std::atomic<int> g_file_successes{0};

struct FileCallback : VeltrinWrapperBase::UploadFileCallback {
  void OnComplete(bool success) override {
    g_file_successes += success ? 1 : 0;
    ++g_file_results;
  }
};

class VeltrinDeepJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new CTestServer(temp_.path().Append(L"server").value()));
    ASSERT_TRUE(server_->Start(L"monitor,monitor_settings"));
  }
  void TearDown() override {
    if (handle_) ReleaseVeltrinWrapper(handle_);
  }

  void InitHandle() { handle_ = InitTestHandle(*server_, temp_.path().Append(L"work")); }

  TestLogCapture log_;
  TestTempDir temp_;
  std::unique_ptr<CTestServer> server_;
  VeltrinWrapper* handle_ = nullptr;
};

TEST_F(VeltrinDeepJsonTest, EachPlaceRefusesATextNestedTooDeepAndGoesOn) {
  const std::string deep = DeepObject(100000);
  const FilePath file = temp_.path().Append(L"user.txt");
  ASSERT_TRUE(WriteTestFile(file, "user file"));
  FileCallback file_callback;
  const struct {
    const char* place;
    std::function<void()> prepare;  // the server's side, before the SDK reads
    std::function<void()> act;
    std::function<bool()> done;  // the SDK has read it, whatever it made of it
  } kPlaces[] = {
      {"settings answer",
       [&] { ASSERT_TRUE(WriteTestFile(FilePath(server_->Join(L"settings_answer")), deep)); },
       [&] { InitHandle(); },
       [&] { return !server_->Requests("/monitor_pc/settings").empty(); }},
      {"cloud-message poll",
       [&] { ASSERT_TRUE(WriteTestFile(FilePath(server_->Join(L"cloud_commands")), deep)); },
       [&] { OpenCloudMessage(handle_, 30000); },
       [&] { return veltrin_base::PathExists(FilePath(server_->Join(L"cloud_commands.served"))); }},
      {"rate-limit answer of a file upload",
       [&] {
         ASSERT_TRUE(server_->SetScenario(R"({"rules":[{"path":"logcollect","status":200,"body":")" +
                                          Escaped(deep) + R"("}]})"));
       },
       [&] { UploadCustomFile(handle_, file.AsUTF8().c_str(), &file_callback); },
       [&] { return g_file_results == 1; }},
      {"caller's event texts",
       [] {},
       [&] {
         EventRecorder* recorder = CreateEventRecorder(handle_, 1000, "install_info");
         recorder->SetCategory(deep.c_str())->SetMetrics(deep.c_str())->SetExtra(deep.c_str());
         recorder->Commit();
         ReleaseEventRecorder(handle_, recorder);
         UploadRecordsImmediately(handle_);
       },
       [&] { return ArrivedLogTypes(*server_, "7777").size() == 1; }},
      {"caller's custom record",
       [] {},
       [&] {
         UserDefinedRecorder* recorder = CreateUserDefinedRecorder(handle_, 1000, "flexible");
         recorder->SetContent(deep.c_str())->Commit();
         ReleaseUserDefinedRecorder(handle_, recorder);
         UploadRecordsImmediately(handle_);
       },
       [&] { return log_.Contains("is not recorded, its content of"); }},
  };
  for (const auto& place : kPlaces) {
    SCOPED_TRACE(place.place);
    log_.Clear();
    place.prepare();
    place.act();
    EXPECT_TRUE(WaitUntil(place.done));
    EXPECT_TRUE(WaitUntil([&] { return log_.Contains(kRefused); }));
  }
  // The event went out without the texts that were refused; the custom record, whose
  // content is all it says, not at all.
  const std::vector<Json::Value> records = ArrivedRecords(*server_);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("install_info", records[0]["event_name"].asString());
  EXPECT_FALSE(records[0].isMember("category"));
  EXPECT_FALSE(records[0].isMember("metrics"));
  // A rate-limit answer that could not be read limits nothing.
  EXPECT_EQ(1, g_file_successes.load());
}

}  // namespace
}  // namespace veltrin
