// The Windows program's own printf, run under Wine through two small
// programs built with the same runtime.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform.h"
#include "program_case.h"
#include "run_watch.h"

namespace {

class RuntimePrintf : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (Platform::current().printf_probe_dir.empty()) {
            GTEST_SKIP() << "the runtime is the Windows program's";
        }
    }
    ChildResult run_probe(const std::string &name)
    {
        const std::string probe =
            (std::filesystem::path(Platform::current().printf_probe_dir) / name).string();
        return run_child(run.launch(probe), std::chrono::seconds(30), watch_start(run));
    }
    ProgramCase run;
};

TEST_F(RuntimePrintf, FormatsDecimalsFromIntMinToIntMax)
{
    const ChildResult result = run_probe("printf-decimal-table.exe");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.stdout_bytes, "0\r\n"
                                   "9\r\n"
                                   "10\r\n"
                                   "255\r\n"
                                   "-1\r\n"
                                   "-2147483648\r\n"
                                   "2147483647\r\n"
                                   "text only\r\n"
                                   "12 and -34 in one line\r\n");
}

// Better no output than a plausible wrong one: the process ends as abort()
// ends it, with status 3. What was printed before is written already; of
// the print it could not format, only what filled the runtime's buffer
// before the conversion (256 bytes at a time) is, and a short print like
// this one writes nothing.
TEST_F(RuntimePrintf, EndsTheProcessOnAConversionItDoesNotKnow)
{
    const ChildResult result = run_probe("printf-unsupported-conversion.exe");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.stdout_bytes, "before\r\n");
    EXPECT_EQ(run.stderr_text(), "port-test: printf cannot format \"%s\n\": only %d is supported\r\n");
}

}  // namespace
