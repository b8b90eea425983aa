#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The fault tests' look at the folders a run leaves.

// The entries of a data file in file order; an odd last byte is dropped.
[[nodiscard]] std::vector<unsigned> decoded(const std::string& bytes);

// The entries the editor lists for the data file in directory (menu answer D), read back from
// its screen; nothing when the run does not end in a listing.
[[nodiscard]] std::optional<std::vector<unsigned>> listedEntries(const std::filesystem::path& directory);

// A temporary file the editor writes beside VERANTIS or VERANTIS.BAK before putting it in place.
[[nodiscard]] bool isTemporaryName(const std::string& name);

// The names in directory other than VERANTIS and VERANTIS.BAK.
[[nodiscard]] std::vector<std::string> otherNames(const std::filesystem::path& directory);

// Nothing of that name, not even a dangling link.
[[nodiscard]] bool absent(const std::filesystem::path& path);

// Every name below directory with its type, owner, permission bits and content (a link's
// target): two equal descriptions mean nothing in the directory changed.
[[nodiscard]] std::string describeTree(const std::filesystem::path& directory);

// Removes everything inside directory, giving its owner write permission back first.
void emptyDirectory(const std::filesystem::path& directory);
