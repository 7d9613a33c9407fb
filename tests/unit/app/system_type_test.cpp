/*
 * Checks that is_mpeg1_syntax holds for the Mpeg1 and Vcd system types and fails for Mpeg2 and
 * Dvd.
 */
#include <gtest/gtest.h>

#include "common/system_type.h"

namespace zentrova {
namespace {

TEST(SystemType, MpegOneSyntaxIsBelowTwo) {
    EXPECT_TRUE(is_mpeg1_syntax(SystemType::Mpeg1));
    EXPECT_TRUE(is_mpeg1_syntax(SystemType::Vcd));
    EXPECT_FALSE(is_mpeg1_syntax(SystemType::Mpeg2));
    EXPECT_FALSE(is_mpeg1_syntax(SystemType::Dvd));
}

}  // namespace
}  // namespace zentrova
