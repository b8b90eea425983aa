#include "command_line.hpp"

#include "diagnostic.hpp"
#include "output_writer.hpp"
#include "standard_streams.hpp"

namespace {

// What a program's command line asks before the run: --help or --version as the one
// argument. Anything else is the program's own argument.
enum class CommandLineRequest { run, help, version };

CommandLineRequest commandLineRequest(std::span<const char* const> arguments) {
    if (arguments.size() != 1) {
        return CommandLineRequest::run;
    }
    const std::string_view only = arguments[0];
    if (only == "--help") {
        return CommandLineRequest::help;
    }
    if (only == "--version") {
        return CommandLineRequest::version;
    }
    return CommandLineRequest::run;
}

// The build's version, as the package and the manual pages give it.
constexpr std::string_view programVersion = ENTRY_VERSION;

} // namespace

ProgramStart startProgram(std::string_view program, std::string_view usage, int argc, const char* const* argv) {
    ProgramStart start{.arguments = {argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)}};
    if (const SysStatus prepared = prepareStandardStreams(); prepared.failed()) {
        reportFailure(program, "standard streams", prepared);
        return {.arguments = {}, .ended = true, .status = ExitStatus::failed};
    }
    switch (commandLineRequest(start.arguments)) {
    case CommandLineRequest::help:
        standardOutput().append(usage);
        break;
    case CommandLineRequest::version:
        for (const std::string_view piece : {program, std::string_view(" "), programVersion, std::string_view("\n")}) {
            standardOutput().append(piece);
        }
        break;
    case CommandLineRequest::run:
        return start;
    }
    return {.arguments = {}, .ended = true, .status = finishOutput(program, ExitStatus::done)};
}
