// The per-unit locks through the system's named mutexes. Each table stands for one program;
// the identities carry this process's id, so that test runs side by side share no lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hid/unit_identity.h"
#include "hid/win32/unit_locks.h"

namespace quellmark {
namespace {

HidUnitIdentity Port(const char* port) {
  return {"unit-locks-test-" + std::to_string(GetCurrentProcessId()) + "-" + port, ""};
}

TEST(UnitLocksTest, TwoHoldersOfOneUnitExcludeEachOtherAndOfTwoUnitsDoNot) {
  auto first = std::make_unique<UnitLocks>();
  UnitLocks second;

  ASSERT_TRUE(first->Take(Port("A")));
  EXPECT_FALSE(second.Take(Port("A"))) << "one unit, two holders";
  EXPECT_TRUE(second.Take(Port("B"))) << "another unit is free";
  EXPECT_FALSE(first->Take(Port("B")));
  // The holder keeps its lock for its run: the unit back from its restart (the same identity,
  // its serial unread in the boot loader) is still its own and still no one else's.
  EXPECT_TRUE(first->Take(Port("A")));
  HidUnitIdentity withSerial = Port("A");
  withSerial.serial = "PLX0001";
  EXPECT_TRUE(first->Take(withSerial));
  EXPECT_FALSE(second.Take(withSerial));

  // A holder that ends lets the unit go.
  first.reset();
  EXPECT_TRUE(second.Take(Port("A")));
  EXPECT_TRUE(UnitLocks().Take(Port("C")));
  EXPECT_TRUE(UnitLocks().Take(Port("C"))) << "the first table went, and its lock with it";
}

}  // namespace
}  // namespace quellmark
