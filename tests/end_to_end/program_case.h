// One run of port-test in a fresh directory of its own, with the library the
// case puts in its reach, and what a correct run shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

class ProgramCase {
  public:
    ProgramCase();
    ~ProgramCase();
    ProgramCase(const ProgramCase &) = delete;
    ProgramCase &operator=(const ProgramCase &) = delete;

    // The program against the recording fake, answering as `script` says.
    ChildLaunch with_fake(const std::string &script, const std::vector<std::string> &args = {}) const;
    // The program against the stand-in library.
    ChildLaunch with_standin() const;
    // A copy of the program, alone in a folder, with no device library in reach.
    ChildLaunch without_library() const;
    // Another program of the build, run in the same way with no library.
    ChildLaunch launch(const std::string &program) const;

    std::string path(const std::string &name) const;
    std::string read_file(const std::string &name) const;  // "" when absent
    std::string calls() const { return read_file(kCallLog); }
    std::string stderr_text() const { return read_file(kStderr); }

  private:
    static constexpr const char *kCallLog = "calls.log";
    static constexpr const char *kStderr = "stderr.txt";
    ChildLaunch base(const std::vector<std::string> &args) const;
    std::string dir_;
};

// The output of a run whose reads showed `shown`, cut after `lines` lines.
std::string expected_output(const std::vector<int> &shown, const std::string &newline, std::size_t lines = 8);

// The lines the program prints before its `call`-th call into the library
// (1 is the open, then write, read, ...): a run that stops in that call
// shows these.
std::size_t lines_before_call(std::size_t call);

// The output of a whole run with a library that writes "<chatter><n>", by
// default "library call <n>", at the start of each call: its lines and the
// program's, in call order.
std::string expected_output_with_chatter(const std::vector<int> &shown, const std::string &newline,
                                         const std::string &chatter = "library call ");

// The call log of a run with the fake that answered the open with `handle` and
// whose reads showed `shown`, cut after `calls` calls.
std::string expected_calls(std::int32_t handle, const std::vector<int> &shown, std::size_t calls = 9);

// How a case appears in test names: letters, digits and single underscores.
std::string test_name(const std::string &text);
