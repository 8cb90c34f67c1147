// Multipart bodies: the exact bytes of the layout, the pieces they are handed out in, a
// live file that grows after the body announced its size, and a body sent again.
#include "monitor_sdk/network/form_data_provider.h"

#include <gtest/gtest.h>

#include "monitor_sdk/testing/test_support.h"

namespace veltrin {
namespace {

// The boundary line as BoundaryLine builds it; with "--" appended it is the closing line.
const std::string kB = "--10bVoEuLnTdRaIrNy24";

// Reads pieces until Read returns 0 or -1, recording every returned size including the final one;
// the cap of 1000 rounds ends the loop if a provider never reports its end.
std::string ReadWhole(FormDataProvider* provider, std::vector<size_t>* sizes, size_t maximum) {
  std::string body, piece;
  for (int i = 0; i < 1000; ++i) {
    const int got = provider->Read(&piece, maximum);
    if (sizes) sizes->push_back(static_cast<size_t>(got));
    if (got <= 0) break;
    body += piece;
  }
  return body;
}

// Bytes that differ from their neighbours, NULs among them.
std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  // The char conversion keeps the low byte of i*7, e.g. i=37 gives 259 and so byte 3; every
  // multiple of 256 gives a NUL.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

TEST(FormDataProviderTest, TextPartsWithoutFileAreExactBytes) {
  FormDataProvider provider;
  // The map orders the parts aid, empty, os, which the expected text follows; the empty value
  // appears as a single blank.
  provider.SetFields(WriteFormTextParts(std::map<std::string, std::string>{{"aid", "1"}, {"os", "pc"}, {"empty", ""}}));
  ASSERT_TRUE(provider.Build());
  const std::string expected = kB + "\nContent-Disposition: form-data; name=\"aid\"\n\n1\n" + kB +
                               "\nContent-Disposition: form-data; name=\"empty\"\n\n \n" + kB +
                               "\nContent-Disposition: form-data; name=\"os\"\n\npc\n" + kB + "--";
  EXPECT_EQ(static_cast<int64_t>(expected.size()), provider.ContentLength());
  EXPECT_EQ(expected, ReadWhole(&provider, nullptr, 32768));
  std::string piece;
  // finished_ was set when the closing line went out, so a further Read returns 0 rather than -1.
  EXPECT_EQ(0, provider.Read(&piece, 10));  // after the end
}

TEST(FormDataProviderTest, FileBodyComesInBoundedPiecesFromOneSourceEach) {
  TestTempDir dir;
  const veltrin_base::FilePath path = dir.path().Append(L"log.trsk");
  const std::string bytes = PatternBytes(70000);
  ASSERT_TRUE(WriteTestFile(path, bytes));

  FormDataProvider provider;
  provider.SetFields(WriteFormTextParts(std::map<std::string, std::string>{{"aid", "7"}}));
  // filetype has an empty value and is left out; the other attributes appear in map order, logtype
  // before scene.
  provider.AddFilePart(path.value(), "text/plain", "file",
                       {{"scene", "upload"}, {"filetype", ""}, {"logtype", "trsk"}});
  ASSERT_TRUE(provider.Build());
  // Build has set built_, so this call only logs and the file part stays as it was.
  provider.AddFilePart(dir.path().Append(L"other").value(), "x", "y", {});  // ignored once built

  std::vector<size_t> sizes;
  const std::string body = ReadWhole(&provider, &sizes, 32768);
  const std::string head = WriteFormTextParts(std::map<std::string, std::string>{{"aid", "7"}}) + kB +
                           "\nContent-Disposition: form-data; name=\"file\"; logtype=\"trsk\"; "
                           "scene=\"upload\"; filename=\"log.trsk\"\nContent-Type: text/plain\n\n";
  EXPECT_EQ(head + bytes + "\n" + kB + "--", body);
  // The head is shorter than 32768 and comes whole; the file then gives 32768, 32768 and
  // 70000-65536 = 4464; the closing piece is a newline, kB and "--"; the final 0 ends the loop.
  EXPECT_EQ((std::vector<size_t>{head.size(), 32768, 32768, 4464, kB.size() + 3, 0}), sizes);
  EXPECT_EQ(static_cast<int64_t>(body.size()), provider.ContentLength());
}

TEST(FormDataProviderTest, GrowingFileIsCutAtTheAnnouncedSize) {
  TestTempDir dir;
  const veltrin_base::FilePath path = dir.path().Append(L"live.hot");
  ASSERT_TRUE(WriteTestFile(path, std::string(40000, 'a')));
  FormDataProvider provider;
  provider.AddFilePart(path.value(), "text/plain", "file", {});
  ASSERT_TRUE(provider.Build());
  // Taken before the file grows, so the last check shows that growth leaves the announced length
  // unchanged.
  const int64_t announced = provider.ContentLength();

  std::string piece;
  ASSERT_GT(provider.Read(&piece, 32768), 0);  // the head
  // Exactly 32768 file bytes are out, leaving 40000-32768 = 7232 of the size measured at Build.
  ASSERT_EQ(32768, provider.Read(&piece, 32768));
  {
    // The writer appends while the body is on its way.
    HANDLE file = ::CreateFileW(path.value().c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    const std::string more(50000, 'b');
    DWORD written = 0;
    ::WriteFile(file, more.data(), static_cast<DWORD>(more.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  std::string rest = ReadWhole(&provider, nullptr, 32768);
  // Only the 7232 remaining 'a' bytes fall within the measured size; none of the 50000 appended
  // 'b' bytes are sent.
  EXPECT_EQ(std::string(40000 - 32768, 'a') + "\n" + kB + "--", rest);
  EXPECT_EQ(announced, provider.ContentLength());
}

TEST(FormDataProviderTest, RewindAfterAPartialSendGivesTheSameBodyIntoABuffer) {
  TestTempDir dir;
  const veltrin_base::FilePath path = dir.path().Append(L"dump.dmp");
  ASSERT_TRUE(WriteTestFile(path, PatternBytes(50000)));
  FormDataProvider provider;
  provider.SetFields(WriteFormTextParts(std::map<std::string, std::string>{{"aid", "1"}}));
  provider.AddFilePart(path.value(), "application/octet-stream", "upload_file_minidump", {});
  ASSERT_TRUE(provider.Build());
  const std::string first = ReadWhole(&provider, nullptr, 32768);

  // Once after the end, once halfway through the file.
  for (int stop_after : {-1, 2}) {
    ASSERT_TRUE(provider.Rewind());
    std::string piece;
    // With -1 nothing is read between the two Rewinds; with 2 the head and one 32768-byte piece of
    // the 50000-byte file are read.
    for (int i = 0; i < stop_after; ++i) ASSERT_GT(provider.Read(&piece, 32768), 0);
    ASSERT_TRUE(provider.Rewind());
    std::string again;
    // The 1000-byte buffer splits the body into many more pieces than the first pass used, yet the
    // bytes must match.
    std::vector<char> buffer(1000);
    for (int got; (got = provider.ReadInto(buffer.data(), buffer.size())) > 0;)
      again.append(buffer.data(), static_cast<size_t>(got));
    EXPECT_EQ(first, again) << stop_after;
  }
  // ReadInto refuses a null buffer before calling Read.
  EXPECT_EQ(-1, provider.ReadInto(nullptr, 10));

  FormDataProvider unbuilt;
  char byte = 0;
  // An unbuilt provider can neither rewind nor read.
  EXPECT_FALSE(unbuilt.Rewind());
  EXPECT_EQ(-1, unbuilt.ReadInto(&byte, 1));
}

TEST(FormDataProviderTest, UnusableProvidersRefuse) {
  TestTempDir dir;
  std::string piece;
  FormDataProvider unbuilt;
  EXPECT_EQ(-1, unbuilt.Read(&piece, 100));
  EXPECT_EQ(-1, unbuilt.ContentLength());

  FormDataProvider missing;
  missing.AddFilePart(dir.path().Append(L"absent.txt").value(), "text/plain", "file", {});
  // Build fails for a file that does not exist and marks the provider invalid, so Read returns -1.
  EXPECT_FALSE(missing.Build());
  EXPECT_EQ(-1, missing.Read(&piece, 100));

  FormDataProvider no_path;  // an empty path adds no part
  no_path.AddFilePart(L"", "text/plain", "file", {});
  ASSERT_TRUE(no_path.Build());
  // With no part at all, the body is only the closing line.
  EXPECT_EQ(kB + "--", ReadWhole(&no_path, nullptr, 100));
}

}  // namespace
}  // namespace veltrin
