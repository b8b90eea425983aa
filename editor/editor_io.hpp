#pragma once

#include "editor/reading.hpp"
#include "platform/console.hpp"
#include "platform/output_writer.hpp"
#include "platform/text_output.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>

// The editor's standard streams and console. Every wait for an answer or a key first
// flushes what was written, so a prompt is on the screen before its answer is awaited.
struct EditorIo {
    TextOutput write;
    std::FILE* input;
    Console& console;

    // readNumber on standard input, once the prompt is out. A read that fails (standard
    // input is a folder, an I/O error) is no end of input: it is given back, with value left
    // as the reading left it.
    [[nodiscard]] SysStatus awaitNumber(std::uint16_t& value) const {
        write.flush();
        errno = 0;
        readNumber(input, value);
        return answerRead();
    }

    // readMenuKey on standard input, once the prompt is out; a failed read as awaitNumber.
    [[nodiscard]] SysStatus awaitMenuKey(int& key) const {
        write.flush();
        errno = 0;
        key = readMenuKey(input);
        return answerRead();
    }

    [[nodiscard]] SysStatus answerRead() const {
        const int code = errno == 0 ? EIO : errno;
        noteAnswerRead(input);
        return std::ferror(input) != 0 ? sysFailure(code) : sysOk;
    }

    [[nodiscard]] bool confirmed() const {
        const int key = console.readKeyEcho();
        return key == 'Y' || key == 'y';
    }
};

inline constexpr const char* editorName = "entry-editor";
