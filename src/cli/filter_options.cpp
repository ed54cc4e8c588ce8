/*
 * Registers the find options on a subcommand and later turns their parsed strings into a
 * FileFilter. The size and date validators run the same parsers that MakeFileFilter runs again, so
 * a value that passed parsing cannot fail there. AddFilterOptions must come before the command is
 * parsed, and MakeFileFilter after it.
 */
#include "cli/filter_options.h"

namespace stelvoran::cli {

void AddFilterOptions(CLI::App& command, FilterOptions& options)
{
    command.add_option("--name", options.name,
        "list or save only files whose name holds TEXT, or matches it as a wildcard with * or ?")
        ->type_name("TEXT");
    command.add_option("--type", options.types, "list or save only files of these extensions or type groups")
        ->type_name("EXT[,EXT...]");
    command.add_flag("--deleted", options.deleted, "list or save only deleted files");
    // A validator accepts a value by returning an empty string; any other string becomes the parse
    // error.
    command.add_option("--min-size", options.minSize, "list or save only files of at least N bytes")
        ->type_name("N[K|M|G]")
        ->check(CLI::Validator(
            [](std::string& text) { return ParseSizeText(text) ? std::string() : "not a size: " + text; }, "SIZE"));
    command.add_option("--since", options.since, "list or save only files dated on or after this day")
        ->type_name("YYYY-MM-DD")
        ->check(CLI::Validator(
            [](std::string& text) { return ParseIsoDate(text) ? std::string() : "not a calendar day: " + text; },
            "DATE"));
}

FileFilter MakeFileFilter(const FilterOptions& options)
{
    FileFilter filter;
    filter.namePattern = options.name;
    filter.types = SplitTypeList(options.types);
    filter.deletedOnly = options.deleted;
    // An empty option leaves the filter's default untouched, so only options actually given narrow
    // the filter.
    if (!options.minSize.empty())
        filter.minSize = ParseSizeText(options.minSize);
    if (!options.since.empty())
        filter.since = ParseIsoDate(options.since);
    return filter;
}

}
