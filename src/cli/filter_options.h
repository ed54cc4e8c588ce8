#pragma once

// The find options of the commands that list or save results: --name,
// --type, --deleted, --min-size and --since narrow --list and --save-all to
// the files they let through.

#include "results/file_filter.h"

#include <CLI/CLI.hpp>

#include <string>

namespace stelvoran::cli {

struct FilterOptions {
    std::string name;
    std::string types;
    bool deleted { false };
    std::string minSize;
    std::string since;
};

// Adds the options to `command`; sizes and dates are checked as they are parsed.
void AddFilterOptions(CLI::App& command, FilterOptions& options);

// The filter the options describe (checked already, so it never fails).
FileFilter MakeFileFilter(const FilterOptions& options);

}
