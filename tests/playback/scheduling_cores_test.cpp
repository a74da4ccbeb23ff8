// Reserved cores: the sets and the move of the process's tasks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "playback/scheduling.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

// Every CPU_SETSIZE slot is scanned, so the list comes out in ascending CPU order.
std::vector<int> cpus_of(const cpu_set_t& set)
{
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// The range is half-open: range(0, 8) yields 0 through 7.
std::vector<int> range(int first, int end)
{
    std::vector<int> v;
    for (int i = first; i < end; ++i)
        v.push_back(i);
    return v;
}

// One recorded affinity call: the task id, the mask size passed, and the CPUs in the mask.
struct affinity_call {
    pid_t id;
    size_t size;
    std::vector<int> cpus;
};

// Stands in for sched_setaffinity: nothing on the machine changes.
struct affinity_recorder {
    // Calls are kept in the order the code under test made them.
    std::vector<affinity_call> calls;
    // The returned callable captures this, so the recorder must outlive every use of it. Each call
    // reports success with 0.
    set_affinity_call call()
    {
        return [this](pid_t id, size_t size, const cpu_set_t* set) {
            calls.push_back({id, size, cpus_of(*set)});
            return 0;
        };
    }
};

// The root must end with "/", because paths are built by plain concatenation into
// root/process/task/<id>.
void make_task_dirs(const std::string& root, const std::string& process, std::vector<std::string> tasks)
{
    make_dirs(root + process + "/task");
    for (const std::string& t : tasks)
        make_dirs(root + process + "/task/" + t);
}

}  // namespace

// The reserved cores are the highest-numbered ones, and the rest go to others. With cores 0, or as
// many cores as processors, both sets span every processor.
TEST(CoreSets, PerProcessorCountAndCoresSetting)
{
    const struct {
        long processors;
        int cores;
        std::vector<int> others;
        std::vector<int> player;
    } cases[] = {
        {2, 0, {0, 1}, {0, 1}},
        {2, 1, {0}, {1}},
        {2, 2, {0, 1}, {0, 1}},  // two processors: nothing can be reserved for two
        {4, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {4, 1, {0, 1, 2}, {3}},
        {4, 2, {0, 1}, {2, 3}},
        {8, 0, range(0, 8), range(0, 8)},
        {8, 1, range(0, 7), {7}},
        {8, 2, range(0, 6), {6, 7}},
        {1100, 0, range(0, 1024), range(0, 1024)},  // CPUs past the mask are never set
        {1100, 2, range(0, 1024), {}},
    };
    for (const auto& c : cases) {
        // With 1100 processors and 2 cores, the reserved CPUs 1098 and 1099 lie beyond the 1024
        // the mask holds, so player comes out empty while others keeps 0 through 1023.
        const std::optional<core_sets_t> sets = make_core_sets(c.processors, c.cores);
        ASSERT_TRUE(sets) << c.processors << " " << c.cores;
        EXPECT_EQ(cpus_of(sets->others), c.others) << c.processors << " processors, cores " << c.cores;
        EXPECT_EQ(cpus_of(sets->player), c.player) << c.processors << " processors, cores " << c.cores;
    }
    // Fewer than two processors gives no sets for any cores value, including the -1 that a failing
    // sysconf returns.
    for (int cores : {0, 1, 2}) {
        EXPECT_FALSE(make_core_sets(1, cores)) << cores;
        EXPECT_FALSE(make_core_sets(0, cores)) << cores;
        EXPECT_FALSE(make_core_sets(-1, cores)) << cores;  // sysconf failing
    }
}

// The walk moves every task of every process except the main thread, which
// is bound to its own cores last.
TEST(PinToCores, WalkMovesEveryOtherTaskAndBindsTheMainThreadLast)
{
    // A fake proc tree is built in which only numeric process directories with a task directory,
    // holding numeric task directories, should be moved. Names like "4x1", "-5", "sys", "self",
    // "12a" and the overlong id, and plain files, are passed over.
    temp_dir dir;
    const std::string root = dir.path() + "/proc/";
    make_task_dirs(root, "100", {"100", "101", "102"});  // the player: main thread 100
    make_task_dirs(root, "200", {"200"});
    make_task_dirs(root, "300", {"300", "301", "4x1", "-5"});
    write_file(root + "300/task/302", "a file, not a task");
    make_dirs(root + "400");                              // no task directory
    write_file(root + "500", "a file with a process's name");
    make_task_dirs(root, "sys", {"600"});                 // not a process
    make_dirs(root + "self/task/100");
    make_task_dirs(root, "12a", {"700"});
    make_task_dirs(root, "99999999999999999999", {"800"});  // no process id is that long

    // The main thread 100 is never among the moved tasks. It only gets the final call, with the
    // player set.
    const struct {
        long processors;
        int cores;
        std::vector<pid_t> moved;
        std::vector<int> others;
        std::vector<int> player;
    } cases[] = {
        {4, 1, {101, 102, 200, 300, 301}, {0, 1, 2}, {3}},
        {8, 2, {101, 102, 200, 300, 301}, range(0, 6), {6, 7}},
        {2, 2, {101, 102, 200, 300, 301}, {0, 1}, {0, 1}},
        {4, 0, {}, {}, {0, 1, 2, 3}},  // no reservation: only the main thread is widened
        {1, 1, {}, {}, {}},            // a single processor: nothing at all
    };
    for (const auto& c : cases) {
        affinity_recorder recorder;
        // The surroundings are the proc root, processor count, own id and affinity setter, so the
        // walk touches only the fake tree and the recorder.
        pin_to_cores(c.cores, {root, c.processors, 100, recorder.call()});
        // With one processor there are no core sets, so no affinity call is made at all.
        if (c.processors < 2) {
            EXPECT_TRUE(recorder.calls.empty());
            continue;
        }
        // The count is one call per moved task, plus the closing call for the main thread.
        ASSERT_EQ(recorder.calls.size(), c.moved.size() + 1) << c.processors << " " << c.cores;
        std::vector<pid_t> moved;
        for (size_t i = 0; i + 1 < recorder.calls.size(); ++i) {
            moved.push_back(recorder.calls[i].id);
            // 128 bytes is sizeof(cpu_set_t) on glibc: 1024 CPU bits.
            EXPECT_EQ(recorder.calls[i].size, 128u);
            EXPECT_EQ(recorder.calls[i].cpus, c.others) << recorder.calls[i].id;
        }
        // The order of directory entries is unspecified, so the moved ids are compared sorted.
        std::sort(moved.begin(), moved.end());
        EXPECT_EQ(moved, c.moved) << c.processors << " " << c.cores;
        const affinity_call& last = recorder.calls.back();
        EXPECT_EQ(last.id, 100);
        EXPECT_EQ(last.size, 128u);
        EXPECT_EQ(last.cpus, c.player) << c.processors << " " << c.cores;
    }
}

TEST(PinToCores, MissingTaskTreeLeavesOnlyTheMainThread)
{
    // An unreadable root yields no tasks. The main thread is still bound, with 4 processors and 1
    // core going to CPU 3.
    affinity_recorder recorder;
    pin_to_cores(1, {"/nonexistent-tessaly-proc/", 4, 42, recorder.call()});
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].id, 42);
    EXPECT_EQ(recorder.calls[0].cpus, std::vector<int>{3});
}

TEST(PinToCores, RealSurroundingsAreTheMachines)
{
    const pin_surroundings real = real_pin_surroundings();
    EXPECT_EQ(real.proc_root, "/proc/");
    EXPECT_EQ(real.processors, ::sysconf(_SC_NPROCESSORS_CONF));
    EXPECT_EQ(real.self, ::getpid());
    EXPECT_TRUE(real.set_affinity);
}

// The real affinity call, in a child of the test and over an empty task tree,
// so that no task but the child itself is touched.
TEST(PinToCores, RealCallBindsTheCallingProcess)
{
    // Configured processors can outnumber those in this test's affinity mask, hence the check on
    // the last CPU below.
    const long processors = ::sysconf(_SC_NPROCESSORS_CONF);
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    const std::optional<core_sets_t> sets = make_core_sets(processors, 1);
    // Only meaningful where the reserved CPU is one this test may run on.
    if (!sets || !CPU_ISSET(processors - 1, &before))
        GTEST_SKIP() << "needs two processors with the last one usable";

    // An empty directory as proc root means the walk finds no tasks, so the real call is made only
    // for the child's own id.
    temp_dir empty;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // This is called after fork, so self is the child's pid, not the test process's.
        pin_surroundings with = real_pin_surroundings();
        with.proc_root = empty.path() + "/";
        pin_to_cores(1, with);
        cpu_set_t now;
        CPU_ZERO(&now);
        ::sched_getaffinity(0, sizeof now, &now);
        // The child sends the CPU count and whether the last CPU is present through the pipe.
        // _exit skips the test framework's exit handlers in the child.
        const int count = CPU_COUNT(&now);
        const int last = CPU_ISSET(processors - 1, &now) ? 1 : 0;
        const int result[2] = {count, last};
        (void)!::write(pipe_fds[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // Starting at -1 means a child that dies before writing fails both checks below.
    int result[2] = {-1, -1};
    EXPECT_EQ(::read(pipe_fds[0], result, sizeof result), ssize_t(sizeof result));
    ::close(pipe_fds[0]);
    ::waitpid(pid, nullptr, 0);
    // Reserving 1 core binds the process to exactly one CPU, the last configured one.
    EXPECT_EQ(result[0], 1);
    EXPECT_EQ(result[1], 1);

    // Affinity is per task, so the parent's mask must match what it held before the fork.
    cpu_set_t after;
    CPU_ZERO(&after);
    ::sched_getaffinity(0, sizeof after, &after);
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << "the test process itself must be untouched";
}
