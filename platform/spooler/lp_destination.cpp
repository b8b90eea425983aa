/*
 * Finds a default destination and its saved options from the environment and two lpoptions files,
 * without a request to the spooler. One line reader serves both searches and leaves it to a
 * callback to say when to stop. The name must be set before the options are read, since it is what
 * their lines are matched against.
 */
#include "lp_destination.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <cups/cups.h>
#include <cups/file.h>

namespace {

// A "name[/instance]" into the destination.
void setName(LpDestination& destination, std::string_view text) {
    // Parted by hand: substr would bring in the C++ run-time library for its out-of-range throw.
    const std::size_t slash = std::min(text.find('/'), text.size());
    // With no slash the position is the text's size and the instance stays empty; "office/draft"
    // gives 6, so "office" and "draft".
    const std::string_view name{text.data(), slash};
    const std::string_view instance =
        slash < text.size() ? std::string_view{text.data() + slash + 1, text.size() - slash - 1} : std::string_view{};
    // The precision ends the copy where the view ends, as a view into a line has no terminator
    // there. Longer names are cut to 127 characters.
    std::snprintf(destination.name.data(), destination.name.size(), "%.*s", static_cast<int>(name.size()), name.data());
    std::snprintf(destination.instance.data(), destination.instance.size(), "%.*s", static_cast<int>(instance.size()),
                  instance.data());
}

enum class Lpoptions { system, user };

// The file's path; false where there is none (no home folder).
bool pathOf(Lpoptions which, std::array<char, 1024>& path) {
    if (which == Lpoptions::user) {
        const char* home = std::getenv("HOME");
        return home != nullptr &&
               std::snprintf(path.data(), path.size(), "%s/.cups/lpoptions", home) < static_cast<int>(path.size());
    }
    const char* root = std::getenv("CUPS_SERVERROOT");
    // snprintf returns the length the whole path needs, so a path that would be cut counts as
    // none.
    return std::snprintf(path.data(), path.size(), "%s/lpoptions", root != nullptr ? root : "/etc/cups") <
           static_cast<int>(path.size());
}

// Calls seen(keyword, rest) for each "Dest" and "Default" line of the file, until it returns true.
template <typename Seen>
void eachLine(Lpoptions which, Seen seen) {
    std::array<char, 1024> path{};
    cups_file_t* file = pathOf(which, path) ? cupsFileOpen(path.data(), "r") : nullptr;
    if (file == nullptr) {
        return;
    }
    std::array<char, 8192> line{};
    char* rest = nullptr;
    int number = 0;
    // The rest points into the line buffer, so it holds only until the next read; it is null for a
    // keyword alone.
    while (cupsFileGetConf(file, line.data(), line.size(), &rest, &number) != nullptr) {
        const bool isDefault = strcasecmp(line.data(), "default") == 0;
        if (rest != nullptr && (isDefault || strcasecmp(line.data(), "dest") == 0) && seen(isDefault, rest)) {
            break;
        }
    }
    cupsFileClose(file);
}

// The "name[/instance]" at the start of a line's rest, and where its options begin.
std::string_view destinationOf(const char* rest) { return {rest, std::strcspn(rest, " \t")}; }

} // namespace

LpDestination::~LpDestination() { cupsFreeOptions(optionCount, options); }

void chooseLocalDefault(LpDestination& destination) {
    const char* variable = std::getenv("LPDEST");
    if (variable == nullptr) {
        variable = std::getenv("PRINTER");
        variable = variable != nullptr && std::strcmp(variable, "lp") != 0 ? variable : nullptr;
    }
    if (variable != nullptr) {
        setName(destination, variable);
        return;
    }
    // The first Default line found wins, so the user's file is read first; the options below need
    // the opposite order.
    for (const Lpoptions which : {Lpoptions::user, Lpoptions::system}) {
        eachLine(which, [&](bool isDefault, const char* rest) {
            if (isDefault) {
                setName(destination, destinationOf(rest));
            }
            return isDefault;
        });
        if (destination.named()) {
            return;
        }
    }
}

void readSavedOptions(LpDestination& destination) {
    // Room for the longest case: 127 + 1 + 127 characters and the terminator make 256.
    std::array<char, 260> wanted{};
    const bool instance = destination.instance[0] != '\0';
    std::snprintf(wanted.data(), wanted.size(), "%s%s%s", destination.name.data(), instance ? "/" : "",
                  destination.instance.data());
    for (const Lpoptions which : {Lpoptions::system, Lpoptions::user}) {
        eachLine(which, [&](bool /*isDefault*/, const char* rest) {
            const std::string_view found = destinationOf(rest);
            // Lengths are compared first, or "office" would also match the start of
            // "office/draft".
            if (found.size() != std::strlen(wanted.data()) ||
                strncasecmp(found.data(), wanted.data(), found.size()) != 0) {
                return false;
            }
            // Parsing adds to the options already held and replaces those of the same name: system
            // "media=A4 sides=one-sided", then user "sides=two-sided", leaves A4 and two-sided.
            destination.optionCount =
                cupsParseOptions(rest + found.size(), destination.optionCount, &destination.options);
            return true;
        });
    }
}
