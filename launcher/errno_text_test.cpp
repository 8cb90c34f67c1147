/*
 * Checks that a set errno yields strerror's own text, which is not empty.
 */
#include "launcher/errno_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(ErrnoText, TheLibrarysTextOfTheCurrentErrno) {
  errno = ENOENT;
  EXPECT_EQ(strerror(ENOENT), GetErrnoText());
  EXPECT_FALSE(GetErrnoText().empty());
}

}  // namespace
