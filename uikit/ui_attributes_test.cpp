/*
 * Checks the attribute parsers against concrete strings: which colours are accepted and rejected,
 * bare and keyed image descriptors, and the scale threshold for the high-DPI path.
 */
#include "uikit/ui_attributes.h"

#include <gtest/gtest.h>

namespace uikit {
namespace {

TEST(UiAttributes, ColoursAreHashAndEightHexDigitsAlphaFirst) {
  uint32_t argb = 0;
  ASSERT_TRUE(ParseColor(L"#FF3370ff", &argb));
  EXPECT_EQ(argb, 0xFF3370FFu);
  ASSERT_TRUE(ParseColor(L"#00000000", &argb));
  EXPECT_EQ(argb, 0u);
  // The rejects are empty, too short, no hash, a non-hex digit, a doubled hash and nine digits.
  for (const wchar_t* bad : {L"", L"#FFF", L"FF3370FF", L"#FF3370FG", L"##8C000000", L"#FF3370FF0"}) {
    argb = 7;
    EXPECT_FALSE(ParseColor(bad, &argb)) << bad;
    // The sentinel 7 shows that a rejected colour leaves the output unchanged.
    EXPECT_EQ(argb, 7u) << bad;
  }
}

TEST(UiAttributes, ImageDescriptorsBareOrWithCornerDestAndNoscale) {
  ImageDescriptor bare = ParseImageDescriptor(L"skin/logo.png");
  EXPECT_EQ(bare.file, L"skin/logo.png");
  EXPECT_FALSE(bare.has_dest);

  // Every key is present, so corner, dest and noscale are each parsed from their own quoted value.
  ImageDescriptor full =
      ParseImageDescriptor(L"file='skin/frame140x140.png' corner='46,34,46,58' dest='1,1,11,11' noscale='true'");
  EXPECT_EQ(full.file, L"skin/frame140x140.png");
  EXPECT_EQ(full.corner.left, 46);
  EXPECT_EQ(full.corner.top, 34);
  EXPECT_EQ(full.corner.right, 46);
  EXPECT_EQ(full.corner.bottom, 58);
  ASSERT_TRUE(full.has_dest);
  EXPECT_EQ(full.dest.right, 11);
  EXPECT_TRUE(full.noscale);
}

TEST(UiAttributes, HighDpiFormFromOneHundredThirtyPercent) {
  EXPECT_EQ(HighDpiImagePath(L"skin/logo.png", 100), L"skin/logo.png");
  // 129 and 130 bracket the threshold from both sides.
  EXPECT_EQ(HighDpiImagePath(L"skin/logo.png", 129), L"skin/logo.png");
  EXPECT_EQ(HighDpiImagePath(L"skin/logo.png", 130), L"skin/logo@200.png");
  EXPECT_EQ(HighDpiImagePath(L"skin/logo.png", 300), L"skin/logo@200.png");
  // A dot in a folder name is not an extension.
  EXPECT_EQ(HighDpiImagePath(L"skin.v2/logo", 150), L"skin.v2/logo");
}

}  // namespace
}  // namespace uikit
