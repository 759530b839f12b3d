// A device call that never returns: on a terminal, every line printed before
// that call is already on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "program_case.h"
#include "run_watch.h"
#include "terminal_screen.h"

namespace {

constexpr std::chrono::seconds kDeadline{60};

// Ends a run on the terminal once its screen is settled: once the hung call
// is logged, nothing more can come; it waits a little for the console to
// draw what is already written, but stops as soon as it has.
std::function<bool(const std::string &)>
watch_terminal(const ProgramCase &run, const std::string &expected_log, const std::string &expected_screen)
{
    const auto started = std::chrono::steady_clock::now();
    auto quiet_since = started;
    std::string last_seen;
    return [&run, expected_log, expected_screen, started, quiet_since,
            last_seen](const std::string &shown_bytes) mutable {
        const auto now = std::chrono::steady_clock::now();
        const std::string calls = run.calls();
        if (expected_log.compare(0, calls.size(), calls) != 0) {
            return true;  // a call the log should not have: it can no longer match
        }
        if (calls.empty() && shown_bytes.empty() && now - started > kTimeToStart) {
            return true;  // a program that never gets going
        }
        if (shown_bytes != last_seen || calls != expected_log) {
            last_seen = shown_bytes;
            quiet_since = now;
            return false;
        }
        // A screen that shows what a correct run never shows stays wrong;
        // one that shows less may still be drawing, for a while.
        const std::string screen = visible_text(shown_bytes);
        if (expected_screen.compare(0, screen.size(), screen) != 0) {
            return true;
        }
        const auto quiet = now - quiet_since;
        return (screen == expected_screen && quiet > std::chrono::milliseconds(300)) ||
               quiet > std::chrono::seconds(2);
    };
}

class HangingCall : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HangingCall, LinesBeforeTheCallAreVisible)
{
    const std::size_t hung_call = GetParam();  // 1 is the open, then write, read, ...
    const std::vector<int> shown{10, 0, 5, 15};
    const std::size_t lines_before = lines_before_call(hung_call);
    const std::string expected_screen = expected_output(shown, "\n", lines_before);
    const std::string expected_log = expected_calls(1, shown, hung_call);

    ProgramCase run;
    const ChildLaunch launch = run.with_fake("reads=10,0,5,15 hang=" + std::to_string(hung_call));
    const auto watch_screen = [&] {
        return run_on_terminal_until(launch, kDeadline, watch_terminal(run, expected_log, expected_screen));
    };
    const ChildResult result = run_program(
        run, watch_screen, [](const ChildResult &ended) { return visible_text(ended.stdout_bytes); });

    EXPECT_TRUE(result.killed_by_us) << "the program ended although a call never returned: "
                                     << how_it_ended(result) << "; stderr:\n"
                                     << run.stderr_text();
    EXPECT_EQ(run.calls(), expected_log);
    EXPECT_EQ(visible_text(result.stdout_bytes), expected_screen)
        << "raw terminal bytes: " << ::testing::PrintToString(result.stdout_bytes);
}

INSTANTIATE_TEST_SUITE_P(AtCall, HangingCall, ::testing::Values(1, 2, 3, 6, 9),
                         [](const ::testing::TestParamInfo<std::size_t> &info) {
                             return "call_" + std::to_string(info.param);
                         });

}  // namespace
