// Record bodies and form field sets compared byte for byte with the styled and compact
// forms the monitoring service reads.
#include "monitor_sdk/records/record_bodies.h"

#include <gtest/gtest.h>

#include "monitor_sdk/network/form_field_sets.h"
#include "monitor_sdk/testing/sdk_test_env.h"
#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

// Fixture for the body builders. It pins the record clock, which the expected timestamp
// 1700000000123 relies on, and builds an SDK environment for aid 7777 in a temporary directory.
// The fixed texts the expectations hold ("1.2.3", "7", "b1", "s1", "installer", "stable", "dev-1")
// are taken as what this environment yields.
class RecordBodiesTest : public ::testing::Test {
 protected:
  // The clock is replaced in SetUp and reset to null in TearDown, so the fixed time never reaches
  // a later test.
  void SetUp() override { SetRecordClockForTesting([] { return int64_t{1700000000123}; }); }
  void TearDown() override { SetRecordClockForTesting(nullptr); }

  TestTempDir dir_;
  // Members are initialised in declaration order, so dir_ already exists when sdk_ reads its path;
  // swapping the two declarations would hand sdk_ an unbuilt directory.
  TestSdkEnv sdk_{7777, "https://localhost", dir_.path().AsUTF8()};
};

// The arguments after the environment are event name, metrics, category and extra. Keys come out
// sorted, each level one tab deeper, with " : " between key and value. Metrics keep their JSON
// types, so 12.5 stays a number. Category and extra members are flattened to text: 1 becomes "1",
// [true,"x"] becomes "[true, x]", and {"d":null} becomes "{d: }". The extra text with trailing
// words still parses, and 2.0 keeps its ".0".
TEST_F(RecordBodiesTest, EventIsStyledSortedAndFlattened) {
  const std::string body = ConvertEventToBody(
      *sdk_.env(), "\xE5\xAE\x89\xE8\xA3\x85", "{\"n\":12.5}",
      "{\"a\":1,\"b\":[true,\"x\"],\"c\":{\"d\":null}}", "{\"e\":2.0} trailing");
  EXPECT_EQ(
      "{\n"
      "\t\"app_minor_version\" : \"7\",\n"
      "\t\"app_version\" : \"1.2.3\",\n"
      "\t\"build_id\" : \"b1\",\n"
      "\t\"category\" : \n"
      "\t{\n"
      "\t\t\"a\" : \"1\",\n"
      "\t\t\"b\" : \"[true, x]\",\n"
      "\t\t\"c\" : \"{d: }\"\n"
      "\t},\n"
      "\t\"event_name\" : \"\xE5\xAE\x89\xE8\xA3\x85\",\n"
      "\t\"extra\" : \n"
      "\t{\n"
      "\t\t\"e\" : \"2.0\"\n"
      "\t},\n"
      "\t\"log_type\" : \"flexible\",\n"
      "\t\"metrics\" : \n"
      "\t{\n"
      "\t\t\"n\" : 12.5\n"
      "\t},\n"
      "\t\"process_type\" : \"installer\",\n"
      "\t\"session_id\" : \"s1\",\n"
      "\t\"timestamp\" : 1700000000123\n"
      "}",
      body);
  // Invalid JSON leaves its member out.
  const std::string bare = ConvertEventToBody(*sdk_.env(), "e", "not json", "", "{");
  // "not json", "" and "{" each leave their member out, so an empty argument counts as invalid
  // too.
  EXPECT_EQ(std::string::npos, bare.find("metrics"));
  EXPECT_EQ(std::string::npos, bare.find("category"));
  EXPECT_EQ(std::string::npos, bare.find("extra"));
}

TEST_F(RecordBodiesTest, OtherRecordKinds) {
  // A network body keeps the request log as an escaped string rather than as a nested object. The
  // status code stays a number and log_type is "api_all".
  EXPECT_EQ(
      "{\n\t\"app_minor_version\" : \"7\",\n\t\"app_version\" : \"1.2.3\",\n\t\"build_id\" : \"b1\",\n"
      "\t\"log_type\" : \"api_all\",\n\t\"process_type\" : \"installer\",\n"
      "\t\"request_log\" : \"{\\\"a\\\": 1}\",\n\t\"session_id\" : \"s1\",\n\t\"status_code\" : 404,\n"
      "\t\"timestamp\" : 1700000000123,\n\t\"uri\" : \"/x\"\n}",
      ConvertNetworkToBody(*sdk_.env(), "/x", 404, "{\"a\": 1}"));
  // As with events, a request log that does not parse is dropped rather than sent as raw text.
  EXPECT_EQ(std::string::npos, ConvertNetworkToBody(*sdk_.env(), "/x", 1, "{oops").find("request_log"));

  // Process state 1 maps to "launch" and state 3 to "exit".
  EXPECT_NE(std::string::npos,
            ConvertProcessStateLogToBody(*sdk_.env(), 1).find("\"log_type\" : \"launch\""));
  EXPECT_NE(std::string::npos,
            ConvertProcessStateLogToBody(*sdk_.env(), 3).find("\"log_type\" : \"exit\""));
  // An unmapped state gives no body at all, not a body without log_type.
  EXPECT_EQ("", ConvertProcessStateLogToBody(*sdk_.env(), 4));

  // A log body flattens its category like an event does, so the array [1] becomes the text "[1]".
  const std::string log = ConvertLogToBody(*sdk_.env(), "warn", "disk full", "{\"k\":[1]}");
  EXPECT_NE(std::string::npos, log.find("\"category\" : \n\t{\n\t\t\"k\" : \"[1]\"\n\t}"));
  EXPECT_NE(std::string::npos, log.find("\"log_level\" : \"warn\""));
  // Custom data is not flattened: the array keeps its structure, one element per line.
  const std::string custom = ConvertCustomRecordToBody(*sdk_.env(), "mine", "[1,2]");
  EXPECT_NE(std::string::npos, custom.find("\"customized_data\" : \n\t[\n\t\t1,\n\t\t2\n\t],")) << custom;

  // The SDK's own events: escaped non-ASCII and a final newline.
  const std::string own = ConvertSdkEventToBody("\xC3\xA9", "", "{\"k\":{\"x\":1}}", "");
  EXPECT_NE(std::string::npos, own.find("\"event_name\" : \"\\u00e9\""));
  EXPECT_NE(std::string::npos, own.find("\"process_type\" : \"Veltrin\""));
  EXPECT_NE(std::string::npos, own.find("\"x\" : 1"));  // not flattened
  EXPECT_EQ('\n', own.back());

  // Once the global is removed, both builders return an empty string rather than a partial body.
  sdk_.RemoveGlobal();
  EXPECT_EQ("", ConvertEventToBody(*sdk_.env(), "e", "", "", ""));
  EXPECT_EQ("", BuildFileCommonFormBody(*sdk_.env()));
}

// Null gives an empty text and integers print exactly, up to the largest UInt64. Doubles use 17
// significant digits, so 0.1 prints as 0.10000000000000001, yet whole values keep ".0". Strings
// lose their quotes. Object members come out sorted, so "a", though set after "b", is first; its
// null value is blank and the empty array prints "[]".
TEST(JsonValueToTextTest, TextForms) {
  Json::Value object(Json::objectValue);
  object["b"] = Json::Value(Json::arrayValue);
  object["a"] = Json::Value();
  const struct {
    Json::Value value;
    const char* text;
  } cases[] = {
      {Json::Value(), ""},
      {Json::Value(-3), "-3"},
      {Json::Value(Json::UInt64(18446744073709551615ull)), "18446744073709551615"},
      {Json::Value(2.0), "2.0"},
      {Json::Value(0.1), "0.10000000000000001"},
      {Json::Value(1e300), "1.0000000000000001e+300"},
      {Json::Value("s"), "s"},
      {Json::Value(false), "false"},
      {object, "{a: , b: []}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, JsonValueToText(c.value));
}

// Unlike the JSON bodies, the crash form keeps a fixed field order that is not alphabetical, and
// every unset text goes out as a single blank.
TEST_F(RecordBodiesTest, FormFieldSetsKeepTheirOrderAndBlankEmptyValues) {
  CrashInfo crash;
  crash.crash_time = 42;
  crash.process_type = "installer";
  crash.scene = "boot";
  const std::string form = GeneratePcCrashInfoFormBody(*sdk_.env(), crash);
  std::vector<std::string> names;
  // Each name runs from just past name=" (six characters, hence +6) up to the next quote.
  for (size_t at = form.find("name=\""); at != std::string::npos; at = form.find("name=\"", at + 1)) {
    names.push_back(form.substr(at + 6, form.find('"', at + 6) - at - 6));
  }
  EXPECT_EQ((std::vector<std::string>{"aid", "device_id", "user_id", "app_version", "app_minor_version",
                                      "timestamp", "process_type", "channel", "scene", "build_id",
                                      "session_id", "context", "extra_context", "metrics", "log_type",
                                      "os", "os_version", "veltrin_version", "device_model",
                                      "cpu_model", "gpu_model", "resource_monitor"}),
            names);
  // A part is the header line, an empty line, the value and a newline. The unset build_id
  // therefore reads "\n\n \n".
  EXPECT_NE(std::string::npos, form.find("name=\"build_id\"\n\n \n"));
  // The crash time fills the timestamp field: 42 goes out as "42".
  EXPECT_NE(std::string::npos, form.find("name=\"timestamp\"\n\n42\n"));

  // The common file form lists its five fields alphabetically, unlike the crash form. The user id,
  // unset in this environment, goes out as a blank.
  EXPECT_EQ(
      "--10bVoEuLnTdRaIrNy24\nContent-Disposition: form-data; name=\"aid\"\n\n7777\n"
      "--10bVoEuLnTdRaIrNy24\nContent-Disposition: form-data; name=\"channel\"\n\nstable\n"
      "--10bVoEuLnTdRaIrNy24\nContent-Disposition: form-data; name=\"device_id\"\n\ndev-1\n"
      "--10bVoEuLnTdRaIrNy24\nContent-Disposition: form-data; name=\"os\"\n\npc\n"
      "--10bVoEuLnTdRaIrNy24\nContent-Disposition: form-data; name=\"user_id\"\n\n \n",
      BuildFileCommonFormBody(*sdk_.env()));

  // A default-constructed JankInfo produces duration -1 in the form, and its log_type is fixed to
  // "pc_jank".
  JankInfo jank;
  const std::string jank_form = GeneratePcJankInfoFormBody(*sdk_.env(), jank);
  EXPECT_NE(std::string::npos, jank_form.find("name=\"duration\"\n\n-1\n"));
  EXPECT_NE(std::string::npos, jank_form.find("name=\"log_type\"\n\npc_jank\n"));
}

// The (name, value) pairs of a body of text parts.
std::vector<std::pair<std::string, std::string>> FormParts(const std::string& form) {
  std::vector<std::pair<std::string, std::string>> parts;
  const std::string head = "Content-Disposition: form-data; name=\"";
  // The value starts after the closing quote and the empty line, the three characters "\"\n\n"
  // (hence +3), and is taken up to the first newline after it.
  for (size_t at = form.find(head); at != std::string::npos; at = form.find(head, at + 1)) {
    const size_t name = at + head.size();
    const size_t value = form.find("\"\n\n", name) + 3;
    parts.emplace_back(form.substr(name, form.find('"', name) - name),
                       form.substr(value, form.find('\n', value) - value));
  }
  return parts;
}

// Built without an environment, every value comes from the record, except that log_type, os and
// veltrin_version are set by the builder. Here os is "windows", where the common form built from
// the environment sent "pc". A negative aid is printed as it is.
TEST(PcCrashFormRecordTest, EveryValueComesFromTheRecord) {
  PcCrashFormRecord record;
  record.aid = -3;
  record.device_id = "dev";
  record.channel = "beta";
  record.os_version = "10.0.19045";
  record.crash.crash_time = 1700000000123;
  record.crash.process_type = "renderer";
  record.crash.app_version = "2.0";
  record.crash.scene = "exit";
  record.crash.session_id = "s";
  record.context = "{\"k\":\"v\"}";
  record.metrics = "{\"m\":1}";
  record.device_model = "box";
  record.cpu_model = "cpu";
  record.gpu_model = "gpu";
  // Unset texts go out as one blank, as in the form built from an instance.
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"aid", "-3"},
                {"device_id", "dev"},
                {"user_id", " "},
                {"app_version", "2.0"},
                {"app_minor_version", " "},
                {"timestamp", "1700000000123"},
                {"process_type", "renderer"},
                {"channel", "beta"},
                {"scene", "exit"},
                {"build_id", " "},
                {"session_id", "s"},
                {"context", "{\"k\":\"v\"}"},
                {"extra_context", " "},
                {"metrics", "{\"m\":1}"},
                {"log_type", "pc_crash"},
                {"os", "windows"},
                {"os_version", "10.0.19045"},
                {"veltrin_version", "1.5.9.0"},
                {"device_model", "box"},
                {"cpu_model", "cpu"},
                {"gpu_model", "gpu"},
                {"resource_monitor", " "}}),
            FormParts(GeneratePcCrashInfoFormBody(record)));
}

}  // namespace
}  // namespace veltrin
