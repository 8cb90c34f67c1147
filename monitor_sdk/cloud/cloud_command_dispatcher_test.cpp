/*
 * Tests parsing and dispatch end to end through two noting processors, trsk then fulldump. They
 * share one log, and its order shows the batch boundaries and which commands were processed.
 */
#include "monitor_sdk/cloud/cloud_command_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

// Notes "<name>:<id>" for every command it processes.
class NotingProcessor : public ProcessorBase {
 public:
  // name_ is both the only type this processor accepts and the prefix of every log entry it
  // writes.
  NotingProcessor(std::string name, std::vector<std::string>* log) : name_(name), log_(log) {}
  bool Accepts(const std::string& type) const override { return type == name_; }
  void BeginBatch() override { log_->push_back(name_ + ":begin"); }
  void Process(uint64_t id, const Json::Value&) override {
    log_->push_back(name_ + ":" + std::to_string(id));
  }
  void EndBatch() override { log_->push_back(name_ + ":end"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// An empty result means the answer was rejected or held no command array. Begin and end entries
// alone mean an array arrived but no command was accepted.
std::vector<std::string> Dispatch(const std::string& body) {
  std::vector<std::string> log;
  CloudCommandDispatcher dispatcher;
  dispatcher.AddProcessor(std::make_unique<NotingProcessor>("trsk", &log));
  dispatcher.AddProcessor(std::make_unique<NotingProcessor>("fulldump", &log));
  Json::Value commands;
  if (ParseCloudCommandAnswer(body, &commands)) dispatcher.DispatchCloudCommand(commands);
  return log;
}

// Ids 3 and 5 both come before 4 despite their order in the answer, and mixed-case types still
// match.
TEST(CloudCommandDispatcherTest, EveryTrskCommandRunsBeforeEveryFulldumpCommand) {
  const std::vector<std::string> expected = {"trsk:begin", "trsk:3",     "trsk:5",
                                             "trsk:end",   "fulldump:begin", "fulldump:4",
                                             "fulldump:end"};
  EXPECT_EQ(expected, Dispatch(R"({"configs":{"cloud_commands":[
      {"type":"TRSK","command_id":3},{"type":"fulldump","command_id":4},
      {"type":"Trsk","command_id":5}]}})"));
}

TEST(CloudCommandDispatcherTest, MalformedAnswersAndCommandsAreSkipped) {
  TestLogCapture log;
  const std::vector<std::string> nothing = {"trsk:begin", "trsk:end", "fulldump:begin",
                                            "fulldump:end"};
  // The cases cover each logged rejection and answers with no command array, which dispatch
  // nothing. They also cover an array whose commands are all skipped: non-objects; a zero,
  // missing, string, negative, fractional, huge or null id; and an empty, missing, non-string or
  // unaccepted type.
  struct Case {
    std::string body;
    const char* line;  // the reason logged, or nullptr
    // True when the body reaches the processors as an array, so only begin and end entries appear.
    bool dispatched;
  } cases[] = {
      {"", "Invalid content for json string.", false},
      {"{\"configs\":{}", "Invalid content for json string.", false},
      {"}{", "Invalid content for json string.", false},
      {"{not json}", "Json parse failed.", false},
      {"[1,2,3]", "Invalid Json type for response", false},
      {"17", "Invalid Json type for response", false},
      {"\"text\"", "Invalid Json type for response", false},
      {"null", nullptr, false},
      {"{}", nullptr, false},
      {R"({"configs":null})", nullptr, false},
      {R"({"configs":[{"cloud_commands":[]}]})", nullptr, false},
      {R"({"configs":{"cloud_commands":{"type":"trsk","command_id":1}}})", nullptr, false},
      {R"({"configs":{"cloud_commands":"trsk"}})", nullptr, false},
      {R"({"configs":{"cloud_commands":[]}})", nullptr, true},
      {R"({"configs":{"cloud_commands":[1,"x",null,[],true,
          {"type":"trsk","command_id":0},{"type":"","command_id":1},
          {"type":"trsk"},{"command_id":2},{"type":"other","command_id":3},
          {"type":7,"command_id":4},{"type":"trsk","command_id":"5"},
          {"type":"trsk","command_id":-6},{"type":"trsk","command_id":7.5},
          {"type":"trsk","command_id":1e300},{"type":["trsk"],"command_id":8},
          {"type":"trsk","command_id":null}]}})",
       nullptr, true},
      {std::string(5000, '{') + std::string(5000, '}'), "Json parse failed.", false},
      {"{\"configs\":{\"cloud_commands\":[" + std::string(3000, '[') + std::string(3000, ']') +
           "]}}",
       "Json parse failed.", false},
  };
  // The 5000-deep braces and the 3000-deep brackets pass BracesBalance yet are still rejected by
  // the parser.
  for (const Case& c : cases) {
    // Cleared for each case, so Contains sees only the lines logged for this body.
    TestLogCapture::Clear();
    const std::vector<std::string> got = Dispatch(c.body);
    // Failure messages show only the first 60 characters, since some bodies run to thousands.
    const std::string shown = c.body.substr(0, 60);
    EXPECT_EQ(c.dispatched ? nothing : std::vector<std::string>(), got) << shown;
    if (c.line) {
      EXPECT_TRUE(TestLogCapture::Contains(c.line)) << shown;
    }
  }
}

// 18446744073709551615 is UINT64_MAX, and it reaches Process without rounding or wrapping.
TEST(CloudCommandDispatcherTest, LargestIdPassesUnchanged) {
  const std::vector<std::string> expected = {"trsk:begin", "trsk:18446744073709551615",
                                             "trsk:end", "fulldump:begin", "fulldump:end"};
  EXPECT_EQ(expected, Dispatch(R"({"configs":{"cloud_commands":[
      {"type":"trsk","command_id":18446744073709551615}]}})"));
}

}  // namespace
}  // namespace veltrin
