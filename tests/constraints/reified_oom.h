// The out-of-memory walk shared by the reified relations: each posting with
// its n-th allocation failing gives null with CS_ERR_NO_MEM and leaks
// nothing; otherwise b works and its kind name is the posting function's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/fixture.h"
#include "core/solver.h"

struct ReifiedPosting {
  const char* name;                    // the kind name in b's label
  CSint* (*post)(CSint* x, CSint* y);  // posts over x in 0..5, y in 3..9
  int bValue;                          // given to b after posting
  const char* xAfter;                  // x's domain afterwards
};

inline void checkEveryAllocationCanFail(const std::vector<ReifiedPosting>& cases) {
  for (const ReifiedPosting& c : cases) {
    SCOPED_TRACE(c.name);
    forEachFailingAllocation([&](std::uint64_t n) {
      CSint *x = cs_createCSint(0, 5), *y = cs_createCSint(3, 9);
      cs_saveContext();
      bool failed;
      CSint* b = failingAt(n, failed, [&] { return c.post(x, y); });
      if (failed) {
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(cs_getErr(), CS_ERR_NO_MEM);
      } else if (b) {
        EXPECT_STREQ(b->attachments->constraint->info->kindName, c.name);
        EXPECT_TRUE(cs_EQ(b, c.bValue));
        EXPECT_EQ(domainText(x), c.xAfter);
      } else {
        ADD_FAILURE() << "null result without a failed allocation";
      }
      cs_restoreContext();
      EXPECT_EQ(x->attachments, nullptr);
      return failed;
    });
  }
}
