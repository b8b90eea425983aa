/*
 * Holds the usage text and hands the command line to runProgram, which answers --help and
 * --version itself and otherwise calls the lambda that connects runEditor to the standard streams
 * and a terminal console.
 */
#include "editor/operations.hpp"
#include "platform/command_line.hpp"
#include "platform/terminal/terminal_console.hpp"

#include <cstdio>
#include <span>
#include <string_view>

namespace {

// One screen: at most 24 lines of at most 80 columns.
constexpr std::string_view usage = R"(usage: entry-editor [number]
       entry-editor --help | --version

Keeps a list of up to 1000 numbers from 0 to 65535, in ascending order, in the
file VERANTIS of the current directory. Each run does one thing and ends.

Without a number it writes the count of entries and asks
  Display (D), Input (I), or Erase (E)?
D lists the numbers ten a row, I asks for a number and adds it, E lists them
and erases the one at the row and column you give. A confirmation takes one
key: y confirms, any other declines. When VERANTIS is missing it asks for a
first number and makes the file holding it.

With a number it adds that number at once, without a menu or a question.

Files:
  VERANTIS      the list: 2 bytes a number, low byte first
  VERANTIS.BAK  the list as it was before an erase, kept once

  --help     show this text and end
  --version  show the version and end

The list is printed with entry-printer. More: man entry-editor
)";

} // namespace

int main(int argc, char** argv) {
    // The status runEditor gives goes through finishOutput before it becomes the exit code.
    return runProgram(editorName, usage, argc, argv, [](std::span<const char* const> arguments) {
        // Built only when the run goes ahead, so --help and --version end without a console.
        // EditorIo keeps a reference to it, so it has to outlive runEditor.
        TerminalConsole console;
        return runEditor(arguments, {{&standardOutput()}, stdin, console});
    });
}
