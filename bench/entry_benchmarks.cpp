#include "store/entry_file.hpp"
#include "store/entry_list.hpp"
#include "store/grid/entry_grid.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// 1000 entries, 0, 2, 4, ... 1998.
EntryList fullList() {
    EntryList list;
    for (int at = 0; at < EntryCapacity; ++at) {
        list.entries[static_cast<std::size_t>(at)] = static_cast<std::uint16_t>(2 * at);
    }
    list.count = EntryCapacity;
    return list;
}

// A folder of its own holding VERANTIS with the full list, current while it lives.
class ListFolder {
public:
    ListFolder() {
        std::string pattern = (fs::temp_directory_path() / "entry-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder = pattern;
        previous = fs::current_path();
        fs::current_path(folder);
        std::ofstream out(EntryFile::fileName, std::ios::binary);
        for (const std::uint16_t entry : fullList().valid()) {
            out.put(static_cast<char>(entry & 0xFFU)).put(static_cast<char>(entry >> 8U));
        }
    }
    ListFolder(const ListFolder&) = delete;
    ListFolder& operator=(const ListFolder&) = delete;
    ~ListFolder() {
        fs::current_path(previous);
        fs::remove_all(folder);
    }

private:
    fs::path folder;
    fs::path previous;
};

// EntryFile::load of a 2000-byte file that is already open.
void load(benchmark::State& state) {
    const ListFolder folder;
    EntryFile file;
    if (file.openForReading().failed()) {
        state.SkipWithError("openForReading failed");
        return;
    }
    EntryList list;
    for (auto _ : state) {
        if (file.load(list).failed() || list.count != EntryCapacity) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(state.iterations() * 2 * EntryCapacity);
}
BENCHMARK(load);

// What a run does: openForReading, load, close.
void openAndLoad(benchmark::State& state) {
    const ListFolder folder;
    EntryList list;
    for (auto _ : state) {
        EntryFile file;
        if (file.openForReading().failed() || file.load(list).failed()) {
            state.SkipWithError("open or load failed");
            break;
        }
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(openAndLoad);

// Fills an empty list to 1000 entries with EntryList::insert: descending numbers each go in
// front of all the others (the most moving), ascending ones behind them (the longest scan).
void insert(benchmark::State& state) {
    const bool descending = state.range(0) != 0;
    for (auto _ : state) {
        EntryList list;
        for (int at = 0; at < EntryCapacity; ++at) {
            const auto number = static_cast<std::uint16_t>(descending ? EntryCapacity - at : at);
            benchmark::DoNotOptimize(list.insert(number));
        }
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * EntryCapacity);
    state.SetLabel(descending ? "each in front" : "each behind");
}
BENCHMARK(insert)->Arg(1)->Arg(0);

// Empties a full list with EntryList::removeAt, from the front (the most moving) or the back.
void removeAt(benchmark::State& state) {
    const bool fromFront = state.range(0) != 0;
    const EntryList full = fullList();
    for (auto _ : state) {
        EntryList list = full;
        while (list.count > 0) {
            list.removeAt(fromFront ? 0 : list.count - 1);
        }
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * EntryCapacity);
    state.SetLabel(fromFront ? "from the front" : "from the back");
}
BENCHMARK(removeAt)->Arg(1)->Arg(0);

// The header line and all 100 row lines of a full list, as the listing and the printer make them.
void fullGrid(benchmark::State& state) {
    const EntryList list = fullList();
    const std::span<const std::uint16_t> entries = list.valid();
    for (auto _ : state) {
        benchmark::DoNotOptimize(EntryGrid::headerLine());
        for (int row = 1; row <= EntryGrid::fullRows(list.count); ++row) {
            const auto first = static_cast<std::size_t>(row - 1) * EntryGrid::entriesPerRow;
            benchmark::DoNotOptimize(EntryGrid::rowLine(row, entries.subspan(first, EntryGrid::entriesPerRow)));
        }
    }
    state.SetItemsProcessed(state.iterations() * EntryCapacity);
}
BENCHMARK(fullGrid);

} // namespace

BENCHMARK_MAIN();
