// TUniqueHandle over a fake close function: each handle closed exactly once, and the two kinds of
// empty value kept apart.
#include "base/UniqueHandle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct TFake;
using TFakeHandle = TFake*;

// Grows in call order, so comparing the whole vector checks which handles were closed, how often
// and in what order.
std::vector<TFakeHandle> closed;
TFakeHandle refuseToClose = nullptr;

// Records the handle even when it then answers 0 for failure, so a refused close still counts as a
// call.
int CloseFake(TFakeHandle Handle) {
  closed.push_back(Handle);
  return Handle == refuseToClose ? 0 : 1;
}

using TNullEmpty = TUniqueHandle<TFakeHandle, &CloseFake>;
using TMinusOneEmpty = TUniqueHandle<TFakeHandle, &CloseFake, -1>;

TFakeHandle Fake(std::intptr_t Value) {
  return reinterpret_cast<TFakeHandle>(Value);
}

class UniqueHandle : public ::testing::Test {
 protected:
  // Both variables are globals that outlive a test, so leftovers from one would upset the next.
  void SetUp() override {
    closed.clear();
    refuseToClose = nullptr;
  }
};

TEST_F(UniqueHandle, EachKindIsEmptyOnlyAtItsOwnValue) {
  {
    TNullEmpty none;
    TMinusOneEmpty noFile;
    EXPECT_FALSE(none);
    EXPECT_FALSE(noFile);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(noFile.Get(), Fake(-1));
    // Each holds the other kind's empty value as a real handle, and closes it.
    TNullEmpty minusOne(Fake(-1));
    TMinusOneEmpty null(nullptr);
    EXPECT_TRUE(minusOne);
    EXPECT_TRUE(null);
  }
  // Locals are destroyed in reverse order, so null is closed before minusOne; the two empty owners
  // add no entry.
  EXPECT_EQ(closed, (std::vector<TFakeHandle>{nullptr, Fake(-1)}));
}

TEST_F(UniqueHandle, OwnershipMovesAndEachHandleIsClosedOnce) {
  {
    TMinusOneEmpty a(Fake(1));
    TMinusOneEmpty b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), Fake(1));
    TMinusOneEmpty c(Fake(2));
    c = std::move(b);  // 2 goes now
    EXPECT_EQ(closed, std::vector<TFakeHandle>{Fake(2)});
    auto& self = c;
    // A self-move must neither lose 1 nor close it; a close here would add an extra entry to the
    // final list.
    c = std::move(self);
    EXPECT_EQ(c.Get(), Fake(1));
    c.Reset(Fake(3));  // 1 goes now
    TMinusOneEmpty d(Fake(4));
    EXPECT_EQ(d.Release(), Fake(4));  // never closed
    EXPECT_FALSE(d);
  }
  // 3 is closed when c leaves the scope; a, b and d are empty by then and add nothing.
  EXPECT_EQ(closed, (std::vector<TFakeHandle>{Fake(2), Fake(1), Fake(3)}));
}

TEST_F(UniqueHandle, CloseReportsTheCloseFunctionsAnswerAndEmptiesTheOwner) {
  TNullEmpty good(Fake(5)), bad(Fake(6)), none;
  refuseToClose = Fake(6);
  EXPECT_TRUE(good.Close());
  EXPECT_FALSE(bad.Close());
  // An empty owner reports false without calling the close function, so closed ends up with 5 and
  // 6 alone.
  EXPECT_FALSE(none.Close());
  EXPECT_FALSE(good);
  EXPECT_FALSE(bad);
  EXPECT_EQ(closed, (std::vector<TFakeHandle>{Fake(5), Fake(6)}));
}

TEST_F(UniqueHandle, PutClosesWhatWasHeldAndOwnsWhatIsStoredThroughIt) {
  {
    TNullEmpty owner(Fake(7));
    TFakeHandle* slot = owner.Put();  // 7 goes now
    EXPECT_EQ(closed, std::vector<TFakeHandle>{Fake(7)});
    EXPECT_EQ(*slot, nullptr);
    *slot = Fake(8);
    // slot points at the owner's own storage, so the plain assignment through it is enough to hand
    // over 8.
    EXPECT_EQ(owner.Get(), Fake(8));
  }
  EXPECT_EQ(closed, (std::vector<TFakeHandle>{Fake(7), Fake(8)}));
}

}  // namespace

#ifndef _WIN32
#include <fcntl.h>

#include "base/FileDescriptor_posix.h"

TEST(FileDescriptor, ClosesOnceAndReportsTheClose) {
  int kept = -1;
  {
    TFileDescriptor fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    kept = fd.Get();
    EXPECT_NE(fcntl(kept, F_GETFD), -1);
  }
  // F_GETFD fails on a number that is not open, so this check must come before another open can
  // reuse kept.
  EXPECT_EQ(fcntl(kept, F_GETFD), -1);  // closed by the owner
  TFileDescriptor closedTwice(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(closedTwice);
  EXPECT_TRUE(closedTwice.Close());
  EXPECT_FALSE(closedTwice);
  EXPECT_FALSE(TFileDescriptor().Close());
}
#endif
