// Exclusive locks: nesting within a session, exclusion between sessions of
// one process and of two processes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvisa.h"
#include "peers.h"

namespace {

constexpr ViUInt32 kShort = 200;  // ms

class Locks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(pty_.slavePath().empty()); }
    ViSession open() {
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm_, pty_.resource().c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS);
        return vi;
    }

    peers::Rm rm_;
    peers::Pty pty_;
};

// For a forked child: its own session on the resource, locked. 'y' when it
// holds the lock, 'n' when it could not get it; the parent reads the answer
// through a pipe.
char lockInChild(const std::string& resource) {
    ViSession crm = VI_NULL, cvi = VI_NULL;
    const bool locked = viOpenDefaultRM(&crm) == VI_SUCCESS &&
                        viOpen(crm, resource.c_str(), VI_NO_LOCK, 0, &cvi) == VI_SUCCESS &&
                        viLock(cvi, VI_EXCLUSIVE_LOCK, 5000, VI_NULL, VI_NULL) == VI_SUCCESS;
    return locked ? 'y' : 'n';
}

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
    ASSERT_EQ(viOpen(rm_, pty_.resource().c_str(), VI_EXCLUSIVE_LOCK, kShort, &a), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm_, pty_.resource().c_str(), VI_EXCLUSIVE_LOCK, kShort, &b), VI_ERROR_TMO);
    EXPECT_EQ(b, VI_NULL);
    EXPECT_EQ(viUnlock(a), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm_, pty_.resource().c_str(), VI_EXCLUSIVE_LOCK, kShort, &b), VI_SUCCESS);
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
        const char ok = lockInChild(pty_.resource());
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

// The lock belongs to the session, not to the thread that took it.
TEST_F(Locks, AnotherThreadMayUnlock) {
    const ViSession a = open();
    const ViSession b = open();
    ViStatus locked = VI_ERROR_SYSTEM_ERROR;
    std::thread([&] { locked = viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL); }).join();
    ASSERT_EQ(locked, VI_SUCCESS);
    EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_ERROR_TMO);

    // A waiter in a third thread is woken by the unlock of this one.
    ViStatus waited = VI_ERROR_SYSTEM_ERROR;
    std::thread waiter([&] { waited = viLock(b, VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE, VI_NULL, VI_NULL); });
    EXPECT_EQ(viUnlock(a), VI_SUCCESS);
    waiter.join();
    EXPECT_EQ(waited, VI_SUCCESS);
    EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_ERROR_TMO);
    viClose(b);
    viClose(a);
}

// Sessions in several threads contending for one resource hold it one at a
// time, and every one of them gets it.
TEST_F(Locks, ContendingSessionsHoldItOneAtATime) {
    constexpr int kThreads = 4, kTurns = 200;
    std::vector<ViSession> sessions;
    for (int i = 0; i < kThreads; ++i) sessions.push_back(open());
    std::atomic<int> inside{0}, overlaps{0}, failures{0};
    std::vector<std::thread> threads;
    for (ViSession vi : sessions)
        threads.emplace_back([&, vi] {
            for (int turn = 0; turn < kTurns; ++turn) {
                if (viLock(vi, VI_EXCLUSIVE_LOCK, 30000, VI_NULL, VI_NULL) != VI_SUCCESS) {
                    ++failures;
                    continue;
                }
                if (inside.fetch_add(1) != 0) ++overlaps;
                std::this_thread::yield();
                inside.fetch_sub(1);
                if (viUnlock(vi) != VI_SUCCESS) ++failures;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    for (ViSession vi : sessions) viClose(vi);
}

// A holder killed and not yet reaped by its parent cannot unlock any more;
// waiting for the reap would keep out a parent that locks first.
TEST_F(Locks, AKilledHolderNotYetReapedLetsOthersIn) {
    int locked[2];
    ASSERT_EQ(pipe(locked), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(locked[0]);
        const char ok = lockInChild(pty_.resource());
        (void)!write(locked[1], &ok, 1);
        for (;;) pause();  // until killed
    }
    close(locked[1]);
    char ok = 0;
    const bool childLocked = read(locked[0], &ok, 1) == 1 && ok == 'y';
    close(locked[0]);
    const ViSession vi = open();
    if (childLocked) {
        EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_ERROR_TMO);
    }
    kill(child, SIGKILL);
    siginfo_t info{};
    const bool died = waitid(P_PID, child, &info, WEXITED | WNOWAIT) == 0;  // left a zombie
    EXPECT_TRUE(childLocked && died);
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 10000, VI_NULL, VI_NULL), VI_SUCCESS);
    waitpid(child, nullptr, 0);
    viClose(vi);
}

// Lock files left empty (as builds that only used flock() left them) are
// taken up as free locks.
TEST_F(Locks, EmptyLockFilesFromOlderBuildsWork) {
    char dir[] = "/tmp/kvisa-lock-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", dir, 1);
    const std::string locks = std::string(dir) + "/kvisa-locks";

    ViSession a = open();
    EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
    viClose(a);  // unmaps it before it is emptied below
    std::vector<std::string> files;
    if (DIR* d = opendir(locks.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(locks + "/" + e->d_name);
        closedir(d);
    }
    EXPECT_EQ(files.size(), 1u);
    for (const std::string& f : files) EXPECT_EQ(truncate(f.c_str(), 0), 0);

    a = open();
    const ViSession b = open();
    EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_ERROR_TMO);
    EXPECT_EQ(viUnlock(a), VI_SUCCESS);
    EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_SUCCESS);
    viClose(a);
    viClose(b);

    if (saved != nullptr)
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    for (const std::string& f : files) unlink(f.c_str());
    rmdir(locks.c_str());
    rmdir(dir);
}

// Sets an environment variable (or unsets it, for null) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old, had_ = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, saved_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

std::string tempFolder() {
    char dir[] = "/tmp/kvisa-lock-test-XXXXXX";
    return mkdtemp(dir) != nullptr ? dir : "";
}

size_t entries(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// What a forked child wrote on standard error, and how it exited.
struct ChildRun {
    int code = -1;
    std::string said;
};

ChildRun runInChild(const std::function<int()>& body) {
    int err[2];
    if (pipe(err) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(err[0]);
        dup2(err[1], 2);
        _exit(body());
    }
    close(err[1]);
    ChildRun run;
    run.said = peers::readExactly(err[0], 1 << 16);
    close(err[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    return run;
}

// Whatever stands where the lock folder goes and is not a private folder of
// ours (another user's, open to others, a link elsewhere, a file) is neither
// used nor a block: the locks go to the home folder and still exclude.
TEST_F(Locks, AFolderThatIsNotOursPrivatelyIsPassedOverForOneInTheHome) {
    struct Plant {
        const char* name;
        std::function<void(const std::string& at, const std::string& elsewhere)> make;
    };
    const Plant plants[] = {
        {"another user's folder",
         [](const std::string& at, const std::string&) {
             mkdir(at.c_str(), 0700);
             (void)!chown(at.c_str(), 4242, 4242);
         }},
        {"a folder open to others",
         [](const std::string& at, const std::string&) {
             mkdir(at.c_str(), 0700);
             chmod(at.c_str(), 0777);
         }},
        {"a symbolic link",
         [](const std::string& at, const std::string& elsewhere) { (void)!symlink(elsewhere.c_str(), at.c_str()); }},
        {"a file",
         [](const std::string& at, const std::string&) { close(::open(at.c_str(), O_CREAT | O_WRONLY, 0600)); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        const std::string runtime = tempFolder(), home = tempFolder(), elsewhere = tempFolder();
        ASSERT_FALSE(runtime.empty() || home.empty() || elsewhere.empty());
        plant.make(runtime + "/kvisa-locks", elsewhere);
        struct stat planted {};
        const bool plantedForeign = lstat((runtime + "/kvisa-locks").c_str(), &planted) == 0 && planted.st_uid == 4242;
        if (plant.name == plants[0].name && !plantedForeign) {
            for (const std::string& f : {runtime, home, elsewhere}) std::filesystem::remove_all(f);
            continue;  // no other user to act as here (not root, or uids not mapped)
        }
        {
            ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.c_str());
            ScopedEnv homeEnv("HOME", home.c_str());
            const ViSession a = open();
            const ViSession b = open();
            EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
            EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL), VI_ERROR_TMO);
            viClose(a);
            viClose(b);
        }
        EXPECT_EQ(entries(home + "/.cache/kvisa-locks"), 1u);
        EXPECT_EQ(entries(elsewhere), 0u);
        if (std::filesystem::is_directory(std::filesystem::symlink_status(runtime + "/kvisa-locks"))) {
            EXPECT_EQ(entries(runtime + "/kvisa-locks"), 0u);
        }
        for (const std::string& f : {runtime, home, elsewhere}) std::filesystem::remove_all(f);
    }
}

// Without a runtime folder the locks go to /tmp, where another user can
// create our folder's name first. Played with real users: a victim uid in a
// child process, and a squatter's folder made before it starts.
TEST_F(Locks, AnotherUsersFolderInTmpIsNoBlock) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    const uid_t victim = 50000 + static_cast<uid_t>(getpid() % 5000) * 2, squatter = victim + 1;
    const std::string squatted = "/tmp/kvisa-locks-" + std::to_string(victim);
    std::filesystem::remove_all(squatted);
    ASSERT_EQ(mkdir(squatted.c_str(), 0700), 0);
    if (chown(squatted.c_str(), squatter, squatter) != 0) {
        std::filesystem::remove_all(squatted);
        GTEST_SKIP() << "no other user to act as here (uids not mapped)";
    }
    const std::string home = tempFolder();
    ASSERT_FALSE(home.empty());

    // In the child, as the victim: 0 when the lock is taken and excludes a
    // second process of the victim's; 10 + n for the n-th step that failed.
    const std::string resource = pty_.resource();
    auto victimLocks = [&]() -> int {
        ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv homeEnv("HOME", home.c_str());
        ViSession crm = VI_NULL, a = VI_NULL, b = VI_NULL;
        if (viOpenDefaultRM(&crm) != VI_SUCCESS || viOpen(crm, resource.c_str(), VI_NO_LOCK, 0, &a) != VI_SUCCESS ||
            viOpen(crm, resource.c_str(), VI_NO_LOCK, 0, &b) != VI_SUCCESS)
            return 11;
        if (setgroups(0, nullptr) != 0 || setresgid(victim, victim, victim) != 0 ||
            setresuid(victim, victim, victim) != 0)
            return 12;
        const ViStatus locked = viLock(a, VI_EXCLUSIVE_LOCK, 2000, VI_NULL, VI_NULL);
        if (locked == VI_ERROR_SYSTEM_ERROR) return 2;
        if (locked != VI_SUCCESS) return 13;
        const pid_t other = fork();
        if (other == 0) _exit(viLock(b, VI_EXCLUSIVE_LOCK, VI_TMO_IMMEDIATE, VI_NULL, VI_NULL) == VI_ERROR_TMO ? 0 : 1);
        int status = 0;
        if (other < 0 || waitpid(other, &status, 0) != other || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 14;
        return 0;
    };

    ASSERT_EQ(chown(home.c_str(), victim, victim), 0);
    ChildRun run = runInChild(victimLocks);
    EXPECT_EQ(run.code, 0) << run.said;
    EXPECT_EQ(entries(home + "/.cache/kvisa-locks"), 1u);
    EXPECT_EQ(entries(squatted), 0u);
    EXPECT_NE(run.said.find(squatted + ": it belongs to uid " + std::to_string(squatter)), std::string::npos)
        << run.said;

    // With a home folder that is not the victim's either, nothing is left: the
    // lock fails, and says which folders were refused and why.
    std::filesystem::remove_all(home + "/.cache");
    ASSERT_EQ(chown(home.c_str(), squatter, squatter), 0);
    run = runInChild(victimLocks);
    EXPECT_EQ(run.code, 2) << run.said;
    EXPECT_NE(run.said.find(squatted + ": it belongs to uid " + std::to_string(squatter)), std::string::npos)
        << run.said;
    EXPECT_NE(run.said.find(home + ": it belongs to uid " + std::to_string(squatter)), std::string::npos) << run.said;

    std::filesystem::remove_all(squatted);
    std::filesystem::remove_all(home);
}

TEST_F(Locks, DifferentResourcesDoNotExcludeEachOther) {
    peers::Pty other;
    const ViSession a = open();
    ViSession b = VI_NULL;
    ASSERT_EQ(viOpen(rm_, other.resource().c_str(), VI_NO_LOCK, 0, &b), VI_SUCCESS);
    EXPECT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, kShort, VI_NULL, VI_NULL), VI_SUCCESS);
    viClose(a);
    viClose(b);
}

}  // namespace
