#pragma once

// entry-editor on a pseudo-terminal, in a directory of its own, and the steps a person takes
// with it. Each step gives an assertion result that carries the screen when it fails.

#include "editor_texts.hpp"
#include "pty_screen.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/wait.h>

class EditorSession {
public:
    ScratchDirectory folder;
    std::unique_ptr<PtyScreen> screen;

    // Writes VERANTIS with entries and starts the editor.
    void start(const Entries& entries, const std::vector<std::string>& arguments = {},
               const std::filesystem::path& output = {}) {
        folder.write("VERANTIS", entryBytes(entries));
        launch(arguments, output);
    }

    // Starts the editor on the folder as it is.
    void launch(const std::vector<std::string>& arguments = {}, const std::filesystem::path& output = {}) {
        screen.reset();
        screen = std::make_unique<PtyScreen>(
            PtyLaunch{ENTRY_EDITOR, arguments, folder.path(), {"TERM=xterm", "LC_ALL=C.UTF-8"}, output});
    }

    // Waits for the prompt, then types text and Enter.
    ::testing::AssertionResult answer(std::string_view prompt, std::string_view text) {
        if (!screen->waitForPrompt(prompt)) {
            return ::testing::AssertionFailure() << "no prompt \"" << prompt << "\"\n" << screen->dump();
        }
        screen->send(std::string(text) + "\r");
        return ::testing::AssertionSuccess();
    }

    // Waits until a key press is awaited with the screen showing exactly lines (all 25 when
    // given; none looked at when empty).
    ::testing::AssertionResult awaitsKey(const std::vector<std::string>& lines = {}) {
        const bool shown = screen->waitUntil(
            [&] { return (lines.empty() || screen->screenLines() == lines) && screen->keyAwaited(); });
        if (!shown) {
            return ::testing::AssertionFailure()
                   << "no key awaited" << (lines.empty() ? "" : " on the expected screen") << "\n"
                   << screen->dump();
        }
        return ::testing::AssertionSuccess();
    }

    // Waits until a key press is awaited, then presses key.
    ::testing::AssertionResult press(std::string_view key) {
        ::testing::AssertionResult awaited = awaitsKey();
        if (awaited) {
            screen->send(key);
        }
        return awaited;
    }

    // The run ends with the exit code, leaving the terminal's mode as it found it.
    ::testing::AssertionResult endsWith(int code) {
        return ends([code](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == code; });
    }

    // The run ends by the signal, leaving the terminal's mode as it found it.
    ::testing::AssertionResult endsBySignal(int number) {
        return ends([number](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == number; });
    }

    [[nodiscard]] std::optional<std::string> file(std::string_view name = "VERANTIS") const {
        return folder.read(name);
    }

private:
    template <class Expected>
    ::testing::AssertionResult ends(Expected expected) {
        const std::optional<int> status = screen->waitForExit();
        if (!status) {
            return ::testing::AssertionFailure() << "the run did not end\n" << screen->dump();
        }
        if (!expected(*status)) {
            return ::testing::AssertionFailure() << "wait status " << *status << "\n" << screen->dump();
        }
        if (!sameMode(screen->mode(), screen->originalMode())) {
            return ::testing::AssertionFailure() << "terminal mode left as " << describeMode(screen->mode())
                                                 << "\n                   was " << describeMode(screen->originalMode());
        }
        return ::testing::AssertionSuccess();
    }
};

// The 25 lines of a listing page: header, empty line, rows first to first + rowCount - 1, the
// pause text when the page ends in a pause, and empty lines.
inline std::vector<std::string> pageLines(const Entries& entries, int first, int rowCount, bool pause) {
    std::vector<std::string> lines{std::string(headerText), ""};
    const std::span<const std::uint16_t> all(entries);
    for (int row = first; row < first + rowCount; ++row) {
        const auto start = static_cast<std::size_t>(row - 1) * 10;
        lines.push_back(rowText(row, all.subspan(start, std::min<std::size_t>(10, all.size() - start))));
    }
    if (pause) {
        lines.emplace_back(pauseText.substr(1));
    }
    lines.resize(PtyScreen::lines);
    return lines;
}
