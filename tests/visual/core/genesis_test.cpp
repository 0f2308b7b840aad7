/*
 * Checks a slot that holds one pending preset path: a new offer replaces the waiting one, and
 * taking it leaves the slot empty.
 */
#include "visual/core/genesis.hpp"

#include <gtest/gtest.h>

namespace qlr::visual {
namespace {

TEST(Genesis, ARequestIsTakenOnceAndAnEmptySlotGivesNothing) {
  EXPECT_FALSE(take_genesis_request());
  offer_genesis_request("/a/first.qpreset");
  offer_genesis_request("/a/second.qpreset");  // not yet taken: replaced
  EXPECT_EQ(take_genesis_request(), std::filesystem::path("/a/second.qpreset"));
  EXPECT_FALSE(take_genesis_request());
}

}  // namespace
}  // namespace qlr::visual
