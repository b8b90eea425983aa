#include "editor/operations.hpp"
#include "platform/diagnostic.hpp"

#include <cstdio>
#include <span>

int main(int argc, char** argv) {
    const std::span<const char* const> arguments(static_cast<const char* const*>(argv + 1),
                                                 static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    ExitStatus status = ExitStatus::done;
    {
        TerminalConsole console(stdout);
        const EditorIo io{{stdout}, stdin, console};
        status = runEditor(arguments, io);
    }
    return static_cast<int>(finishOutput(editorName, status));
}
