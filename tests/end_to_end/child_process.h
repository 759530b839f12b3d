// Starts the program under test as a separate process and collects what it
// shows: standard output (through a pipe, into a file or on a terminal) and
// its exit status.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

enum class StdoutTo {
    Pipe,
    File,
    Terminal,
    Closed,      // no descriptor 1 at all
    FullDevice,  // /dev/full: every write fails with "no space left"
    BrokenPipe,  // a pipe whose reading end is already closed
};

struct ChildLaunch {
    std::vector<std::string> argv;
    std::string working_dir;
    // Added to, or with an empty optional removed from, the tests' own environment.
    std::map<std::string, std::optional<std::string>> environment;
    StdoutTo stdout_to = StdoutTo::Pipe;
    std::string stdout_file;       // for StdoutTo::File
    std::string stderr_file;       // where the child's standard error goes
    bool stdin_closed = false;     // no descriptor 0 (else /dev/null, or the terminal)
    bool stdin_from_test = false;  // a pipe that run_child's `input` writes to
    bool stderr_closed = false;    // no descriptor 2 (else stderr_file)
};

struct ChildResult {
    bool exited = false;  // ended by exit, with exit_status
    int exit_status = -1;
    int signal = 0;              // ended by this signal instead
    bool killed_by_us = false;   // the signal was ours: the deadline passed or the caller stopped it
    std::string killed_because;  // why the caller stopped it, or that the deadline passed
    std::string stdout_bytes;
};

// How the child ended, for messages: "exit status 0", "killed by signal 11
// (Segmentation fault)", "killed by the test: <why>".
std::string how_it_ended(const ChildResult &result);

// Asked every few milliseconds, with the standard output read so far
// through a pipe (else ""): a reason to kill the child now, or none.
using StopWhen = std::function<std::optional<std::string>(const std::string &stdout_so_far)>;

// Asked every few milliseconds, with the standard output read so far, for a
// child whose standard input comes from the test: text to write to it now,
// or none. Once it has given text it is not asked again.
using InputWhen = std::function<std::optional<std::string>(const std::string &stdout_so_far)>;

// Runs the child to completion, killing it after `deadline`, or as soon as
// `stop_when` gives a reason.
ChildResult run_child(const ChildLaunch &launch, std::chrono::milliseconds deadline,
                      const StopWhen &stop_when = {}, const InputWhen &input = {});

// Asked every few milliseconds, with everything shown on the terminal so
// far: what to type on it now, as a person at its keyboard would ("\x03"
// for Ctrl+C), or "" for nothing.
using TypeWhen = std::function<std::string(const std::string &shown_so_far)>;

// Runs the child on a pseudo-terminal and feeds `observe` everything shown on
// it so far, until `observe` returns true, the child ends or `deadline`
// passes; then kills the child's process group. `type`, if given, types on
// the terminal.
ChildResult run_on_terminal_until(const ChildLaunch &launch, std::chrono::milliseconds deadline,
                                  const std::function<bool(const std::string &)> &observe,
                                  const TypeWhen &type = {});
