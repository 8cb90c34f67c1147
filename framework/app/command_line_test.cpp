#include "framework/app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Switches = std::map<std::wstring, std::wstring>;
using Positional = std::vector<std::wstring>;

struct Case {
  const wchar_t* line;
  Switches switches;
  Positional positional;
};

TEST(CommandLine, SplitsAndClassifiesTokens) {
  const Case cases[] = {
      {L"--install_mode=all_user --lang=jp", {{L"install_mode", L"all_user"}, {L"lang", L"jp"}}, {}},
      {L"--a=1 --a=2", {{L"a", L"2"}}, {}},
      {L"--x==y", {{L"x", L"=y"}}, {}},
      {L"--x=\"a b\" c", {{L"x", L"a b"}}, {L"c"}},
      {L"--x=\"\"", {{L"x", L""}}, {}},
      {L"--x=\"a", {{L"x", L"\"a"}}, {}},
      {L"--x=a\"", {{L"x", L"a\""}}, {}},
      {L"--p=\\\"a b\\\"", {{L"p", L"\\\"a"}}, {L"b\\\""}},
      {L"\"--x=1\"", {}, {L"\"--x=1\""}},
      {L"--a=1\t--b=2", {{L"a", L"1\t--b=2"}}, {}},
      {L"- /", {}, {L"-", L"/"}},
      {L"-- /-", {}, {}},
      {L"--Lang=jp", {{L"Lang", L"jp"}}, {}},
      {L"   --a   b    -c  ", {{L"a", L""}, {L"c", L""}}, {L"b"}},
      {L"-x --y /z /-w ---v /--u", {{L"x", L""}, {L"y", L""}, {L"z", L""}, {L"w", L""}, {L"-v", L""}, {L"-u", L""}}, {}},
      {L"--=v", {{L"", L"v"}}, {}},
      {L"C:\\dir\\app.exe x=1 --k=v", {{L"k", L"v"}}, {L"C:\\dir\\app.exe", L"x=1"}},
      // A lone quote as the value must neither fail nor read outside the token.
      {L"--q=\"", {{L"q", L"\""}}, {}},
      // Unbalanced quotes make the rest of the line one token.
      {L"--x=\"a b --c=d", {{L"x", L"\"a b --c=d"}}, {}},
      {L"", {}, {}},
      // Backslashes in pairs before a quote escape each other: the quote closes the value.
      {L"--x=\"a b\\\\\" --y=1", {{L"x", L"a b\\"}, {L"y", L"1"}}, {}},
      {L"--x=\"a\\\"b\" --y=1", {{L"x", L"a\"b"}, {L"y", L"1"}}, {}},
      {L"--x=\"a\\\\\\\"b\"", {{L"x", L"a\\\"b"}}, {}},
      {L"--x=\"C:\\a\\\\b c\"", {{L"x", L"C:\\a\\\\b c"}}, {}},
      // Outside enclosing quotes the text stays as given.
      {L"--x=C:\\dir\\\\ --y=\\\\\"", {{L"x", L"C:\\dir\\\\"}, {L"y", L"\\\\\""}}, {}},
      {L"C:\\a\\\\\"b c\" --y", {{L"y", L""}}, {L"C:\\a\\\\\"b c\""}},
      // An unclosed value ending in an escaped quote keeps its backslash.
      {L"--x=\"C:\\dir\\\"", {{L"x", L"C:\\dir\\"}}, {}},
  };
  for (const Case& c : cases) {
    CCommandLine cl;
    EXPECT_TRUE(cl.Parse(c.line));
    EXPECT_EQ(c.switches, cl.switches()) << "line: " << testing::PrintToString(std::wstring(c.line));
    EXPECT_EQ(c.positional, cl.positional()) << "line: " << testing::PrintToString(std::wstring(c.line));
  }
}

TEST(CommandLine, BooleanAndValueLookup) {
  CCommandLine cl;
  cl.Parse(L"--quiet --t=true --y=yes --one=1 --T=True --zero=0 --other=on");
  struct {
    const wchar_t* name;
    bool expected_with_false_default;
  } cases[] = {{L"quiet", true}, {L"t", true},     {L"y", true},      {L"one", true},
               {L"T", false},    {L"zero", false}, {L"other", false}, {L"absent", false}};
  for (const auto& c : cases) EXPECT_EQ(c.expected_with_false_default, cl.GetBool(c.name, false)) << c.name;
  EXPECT_TRUE(cl.GetBool(L"absent", true));

  std::wstring value = L"stale";
  EXPECT_FALSE(cl.GetValue(L"absent", &value));
  EXPECT_TRUE(value.empty());
  EXPECT_TRUE(cl.GetValue(L"quiet", &value));
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(L"0", cl.GetString(L"zero"));
  EXPECT_EQ(L"", cl.GetString(L"absent"));
}

// Every spelling of a name counts as that switch given once more; what the grammar does
// not read as that switch does not count.
TEST(CommandLine, CountsHowOftenASwitchWasGiven) {
  const struct {
    const wchar_t* line;
    int expected;
  } cases[] = {
      {L"", 0},
      {L"--command=run_update", 1},
      {L"--command=run_update --command=start", 2},
      {L"--command=run_update /command=start -command /-command=x", 4},
      {L"--command=run_update --command=run_update", 2},
      {L"--command=run_update ---command=start --Command=start", 1},
      {L"--command=run_update \"--command=start\" command=start", 1},
      {L"--command=\"run_update --command=start", 1},
      {L"-- /- --commands=x", 0},
  };
  for (const auto& c : cases) {
    CCommandLine cl;
    cl.Parse(c.line);
    EXPECT_EQ(c.expected, cl.Count(L"command")) << testing::PrintToString(std::wstring(c.line));
  }
}

}  // namespace
