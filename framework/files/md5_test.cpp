/*
 * Checks MD5 digests of fixed strings through three input routes: the string constructor, pointer
 * and length, and one-byte Update calls. It checks that HexDigest can be read repeatedly, with
 * more data appended afterwards, and that Reset starts over. Using a temporary file the fixture
 * writes, it checks that hashing an ifstream reads it to the end and closes it, adds nothing when
 * the stream never opened, and reports false when a read throws partway.
 */
#include "framework/files/md5.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ios>
#include <streambuf>
#include <string>
#include <utility>

#include "framework/files/path_utils.h"

namespace {

// digest is lowercase hex; EXPECT_EQ compares it by content because the other side is a
// std::string.
struct DigestCase {
  std::string input;
  const char* digest;
};

TEST(MD5, KnownDigests) {
  const DigestCase cases[] = {
      // RFC 1321 test suite.
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Padding boundaries: the length field fits, just fits, or needs a second block.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const DigestCase& c : cases) {
    // Cases are traced by length, since the padding cases differ only in how many 'a's they hold.
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(c.digest, MD5(c.input).HexDigest());
    EXPECT_EQ(c.digest, MD5(c.input.data(), c.input.size()).HexDigest());
    // Byte by byte crosses every buffer position.
    MD5 split;
    for (char ch : c.input) split.Update(&ch, 1);
    EXPECT_EQ(c.digest, split.HexDigest());
  }
}

TEST(MD5, DigestIsStableAndMoreDataMayFollow) {
  // HexDigest must not spoil the running state: the same text is read twice, then "digest" is
  // appended, and the result must equal the "message digest" case above.
  MD5 md5("message ");
  const std::string first = md5.HexDigest();
  EXPECT_EQ(first, md5.HexDigest());
  md5.Update(std::string("digest"));
  EXPECT_EQ("f96b697d7cb7938d525a2f31aaf161d0", md5.HexDigest());
  // After Reset the digest must be the empty-string case from the table.
  md5.Reset();
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", md5.HexDigest());
}

class MD5File : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    // The process id keeps test processes running at the same time from sharing one file.
    path_ = Utils::JoinPath(temp, L"orvel_md5_test_" + std::to_wstring(GetCurrentProcessId()));
    // 300,000 bytes: many read blocks and a short last one.
    std::string data(300000, '\0');
    // The i / 256 term shifts the pattern every 256 bytes so blocks differ: byte 1 is 7, byte 256
    // is (1792 + 1) & 255 = 1.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 256) & 255);
    std::ofstream out(path_.c_str(), std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good());
  }
  void TearDown() override { DeleteFileW(path_.c_str()); }

  std::wstring path_;
};

TEST_F(MD5File, DigestsWholeFileAndClosesIt) {
  std::ifstream in(path_.c_str(), std::ios::binary);
  MD5 md5;
  EXPECT_TRUE(md5.Update(in));
  // Update(stream) is expected to close the stream it consumed, so a second stream is opened below
  // for the constructor form.
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ("07ce78c6751154bf7d8b781cad7a1c83", md5.HexDigest());

  std::ifstream again(path_.c_str(), std::ios::binary);
  EXPECT_EQ("07ce78c6751154bf7d8b781cad7a1c83", MD5(again).HexDigest());
}

TEST_F(MD5File, FailedStreamAddsNothing) {
  // The ".missing" name is never created, so the stream fails to open and the earlier "abc" digest
  // must stay unchanged.
  std::ifstream missing((path_ + L".missing").c_str(), std::ios::binary);
  MD5 md5("abc");
  EXPECT_FALSE(md5.Update(missing));
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", md5.HexDigest());
}

// Serves its data, then fails the next read the way a file buffer does when ReadFile fails.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string data) : data_(std::move(data)) {}

 protected:
  // The first call exposes all of data_ as the get area without consuming a byte; any later call
  // throws, as a failing file read would.
  int_type underflow() override {
    if (served_) throw std::ios_base::failure("read error");
    served_ = true;
    setg(&data_[0], &data_[0], &data_[0] + data_.size());
    return traits_type::to_int_type(data_[0]);
  }

 private:
  std::string data_;
  bool served_ = false;
};

TEST_F(MD5File, ReadErrorIsNotTakenForTheWholeFile) {
  std::ifstream in(path_.c_str(), std::ios::binary);
  ASSERT_TRUE(in.is_open());
  FailingBuffer failing(std::string(100000, 'x'));
  // The qualified call reaches the basic_ios setter that ifstream hides, so reads go through
  // failing while the ifstream's own filebuf stays open, and is_open still reports on that
  // filebuf.
  in.std::ios::rdbuf(&failing);
  MD5 md5;
  // 100,000 bytes are served and the next read throws; Update must return false rather than digest
  // the partial data as if it were the whole file.
  EXPECT_FALSE(md5.Update(in));
  EXPECT_FALSE(in.is_open());
}

}  // namespace
