// Exclusive locks: nesting within a session, exclusion between sessions of
// one process and of two processes.
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "kvisa.h"
#include "peers.h"

namespace {

constexpr ViUInt32 kShort = 200;  // ms

class Locks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(pty.slave_path().empty()); }
  ViSession open() {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm, pty.resource().c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    return vi;
  }

  peers::Rm rm;
  peers::Pty pty;
};

TEST_F(Locks, NestWithinASession) {
  const ViSession vi = open();
  EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
  EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS_NESTED_EXCLUSIVE);
  EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
  EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
  EXPECT_EQ(viUnlock(vi), VI_ERROR_SESN_NLOCKED);
  EXPECT_EQ(viLock(vi, VI_SHARED_LOCK, kShort, VI_NULL, VI_NULL), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viLock(vi, 7, kShort, VI_NULL, VI_NULL), VI_ERROR_INV_LOCK_TYPE);
  viClose(vi);
}

TEST_F(Locks, ExcludeOtherSessionsOfTheProcessUntilUnlockOrClose) {
  const ViSession a = open();
  const ViSession b = open();
  ASSERT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
  ASSERT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS_NESTED_EXCLUSIVE);
  EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_ERROR_TMO);
  EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_ERROR_TMO);
  EXPECT_EQ(viUnlock(b), VI_ERROR_SESN_NLOCKED);  // a failed lock leaves nothing to unlock
  ASSERT_EQ(viUnlock(a), VI_SUCCESS);
  EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_ERROR_TMO);  // still nested once

  // Released while the other session waits.
  ViStatus waited = VI_SUCCESS;
  std::thread waiter([&] { waited = viLock(b, VI_EXCLUSIVE_LOCK, 10000, VI_NULL, VI_NULL); });
  ASSERT_EQ(viUnlock(a), VI_SUCCESS);
  waiter.join();
  EXPECT_EQ(waited, VI_SUCCESS);
  EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_ERROR_TMO);

  // Closing the holder releases the lock.
  ASSERT_EQ(viClose(b), VI_SUCCESS);
  EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
  viClose(a);
}

TEST_F(Locks, OpeningWithAnExclusiveLockHoldsIt) {
  ViSession a = VI_NULL, b = VI_NULL;
  ASSERT_EQ(viOpen(rm, pty.resource().c_str(), VI_EXCLUSIVE_LOCK, kShort, &a), VI_SUCCESS);
  EXPECT_EQ(viOpen(rm, pty.resource().c_str(), VI_EXCLUSIVE_LOCK, kShort, &b), VI_ERROR_TMO);
  EXPECT_EQ(b, VI_NULL);
  EXPECT_EQ(viUnlock(a), VI_SUCCESS);
  EXPECT_EQ(viOpen(rm, pty.resource().c_str(), VI_EXCLUSIVE_LOCK, kShort, &b), VI_SUCCESS);
  viClose(a);
  viClose(b);
}

// A child process takes the lock and holds it until told to exit without
// unlocking; its death must release the lock.
TEST_F(Locks, ExcludeOtherProcessesAndDieWithThem) {
  int locked[2], release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(locked[0]);
    close(release[1]);  // or the read below would never see the parent's close
    ViSession crm = VI_NULL, cvi = VI_NULL;
    char ok = 'n';
    if (viOpenDefaultRM(&crm) == VI_SUCCESS &&
        viOpen(crm, pty.resource().c_str(), VI_NO_LOCK, 0, &cvi) == VI_SUCCESS &&
        viLock(cvi, VI_EXCLUSIVE_LOCK, 5000, VI_NULL, VI_NULL) == VI_SUCCESS)
      ok = 'y';
    (void)!write(locked[1], &ok, 1);
    char c;
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  close(locked[1]);
  close(release[0]);
  char ok = 0;
  ASSERT_EQ(read(locked[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  const ViSession vi = open();
  EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_ERROR_TMO);
  close(release[1]);  // the child exits, still holding its lock
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
  close(locked[0]);
  viClose(vi);
}

TEST_F(Locks, DifferentResourcesDoNotExcludeEachOther) {
  peers::Pty other;
  const ViSession a = open();
  ViSession b = VI_NULL;
  ASSERT_EQ(viOpen(rm, other.resource().c_str(), VI_NO_LOCK, 0, &b), VI_SUCCESS);
  EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
  EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
  viClose(a);
  viClose(b);
}

}  // namespace
