#pragma once

#include <string>
#include <vector>

namespace datumshift::test {

// What a run of the command-line program gave: its exit status and both outputs.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built `datumshift` with `args` (each passed as one argument), standard input from
// /dev/null, as a user runs it.
CliRun RunCli(const std::vector<std::string>& args);

}  // namespace datumshift::test
