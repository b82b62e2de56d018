/*
 * Runs the command-line program through the shell with both outputs redirected to files in a
 * scratch directory, then returns its exit status and the text of those files.
 */
#include "support/cli_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace datumshift::test {

namespace {

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (const char c : arg) {
        // A quote inside the argument closes the string, adds an escaped quote and reopens it:
        // it's becomes 'it'\''s'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CliRun RunCli(const std::vector<std::string>& args) {
    const TempDir scratch;
    const auto out = scratch.Path() / "out.txt";
    const auto err = scratch.Path() / "err.txt";
    std::string command = Quote(DATUMSHIFT_CLI_PATH);
    for (const std::string& arg : args) {
        command += ' ';
        command += Quote(arg);
    }
    command += " </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int raw = std::system(command.c_str());
    // Both files are read before scratch is destroyed; -1 marks a run that did not exit normally.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
}

}  // namespace datumshift::test
