// Runs every test in a process of its own: the library's state is process-wide and can't be reset,
// so each test needs a freshly loaded library. With a --gtest_filter (as CTest runs each test) or
// when listing, the selected tests run here in this process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (std::getenv("CELLBRIDGE_TEST_CHILD") || GTEST_FLAG_GET(list_tests) || GTEST_FLAG_GET(filter) != "*")
        return RUN_ALL_TESTS();

    std::vector<std::string> names;
    testing::UnitTest* unit = testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const testing::TestSuite* suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t)
            names.push_back(std::string(suite->name()) + "." + suite->GetTestInfo(t)->name());
    }
    int passed = 0, failed = 0;
    std::vector<std::string> failures;
    for (const std::string& name : names) {
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            setenv("CELLBRIDGE_TEST_CHILD", "1", 1);
            std::string filter = "--gtest_filter=" + name;
            execl("/proc/self/exe", argv[0], filter.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            ++failed;
            failures.push_back(name);
        } else {
            ++passed;
        }
    }
    for (const std::string& name : failures)
        std::printf("FAILED: %s\n", name.c_str());
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
