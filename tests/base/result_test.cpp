/*
 * Checks that a Result carries either a value or an error with its message and number, for
 * copyable, move-only and void values.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace kvr {
namespace {

Result<int> half(int n) {
    if (n % 2 != 0) return fail("odd", EINVAL);
    return n / 2;
}

TEST(Result, HoldsTheValueOrTheError) {
    const Result<int> good = half(8);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 4);
    const Result<int> bad = half(3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "odd");
    EXPECT_EQ(bad.error().error_number, EINVAL);
}

TEST(Result, MovesAValueThatCannotBeCopiedOut) {
    Result<std::unique_ptr<std::string>> r = std::make_unique<std::string>("kept");
    // Moving r first selects the value() that gives the pointer away; a unique_ptr can't be copied
    // out of a Result that is kept.
    std::unique_ptr<std::string> taken = std::move(r).value();
    EXPECT_EQ(*taken, "kept");
}

TEST(Result, VoidSaysOnlyWhetherItWorked) {
    EXPECT_TRUE(success());
    const Result<void> r = fail("disk full", ENOSPC);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error().error_number, ENOSPC);
}

}  // namespace
}  // namespace kvr
