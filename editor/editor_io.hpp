#pragma once

#include "editor/reading.hpp"
#include "platform/console.hpp"
#include "platform/output_writer.hpp"
#include "platform/text_output.hpp"

#include <cstdint>
#include <cstdio>

// The editor's standard streams and console. Every wait for an answer or a key first
// flushes what was written, so a prompt is on the screen before its answer is awaited.
struct EditorIo {
    TextOutput write;
    std::FILE* input;
    Console& console;

    // readNumber on standard input, once the prompt is out.
    void awaitNumber(std::uint16_t& value) const {
        write.flush();
        readNumber(input, value);
        noteAnswerRead(input);
    }

    // readMenuKey on standard input, once the prompt is out.
    [[nodiscard]] int awaitMenuKey() const {
        write.flush();
        const int key = readMenuKey(input);
        noteAnswerRead(input);
        return key;
    }

    [[nodiscard]] bool confirmed() const {
        const int key = console.readKeyEcho();
        return key == 'Y' || key == 'y';
    }
};

inline constexpr const char* editorName = "entry-editor";
