#pragma once

#include "editor/editor_io.hpp"
#include "platform/exit_status.hpp"
#include "store/entry_file.hpp"
#include "store/entry_list.hpp"

#include <cstdint>
#include <span>

// The editor's run: the optional number from arguments, then one operation on VERANTIS.
[[nodiscard]] ExitStatus runEditor(std::span<const char* const> arguments, const EditorIo& io);

// Adds inputNumber, or when it is 0 a number that is asked for and confirmed.
[[nodiscard]] ExitStatus addEntry(const EditorIo& io, EntryFile& file, EntryList& list, std::uint16_t inputNumber);

// Shows the list in the grid, ten rows a page with a pause after each page.
void showListing(const EditorIo& io, const EntryList& list);

// Erases the entry at a row and column read off the listing, after a confirmation.
[[nodiscard]] ExitStatus eraseEntry(const EditorIo& io, EntryFile& file, const EntryList& list);

// Reports a failure on the data file as "entry-editor: VERANTIS: reason".
ExitStatus dataFileFailure(SysStatus status);

// Reports a failed read of an answer as "entry-editor: standard input: reason".
ExitStatus inputFailure(SysStatus status);

// The end of a run that stored: a failure reported, a list that filled up meanwhile refused.
ExitStatus storeOutcome(const EditorIo& io, const EntryFile::StoreResult& result);
