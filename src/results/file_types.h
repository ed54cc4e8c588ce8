#pragma once

// Type descriptions of file names by their extension, as the file list shows
// them in its "Type" column.

#include <string>
#include <string_view>
#include <vector>

namespace stelvoran {

// The extension of a name, with its dot: the part from the last "." of the
// name on, or empty when there is none. A space after the last "." means the
// name has no extension.
std::string_view ExtensionOf(std::string_view name);

// The description of an extension (with its dot). Known extensions match
// when spelt all in upper or all in lower case; an empty extension gives
// "File"; any other gives its letters in upper case followed by " File".
std::string FileTypeDescription(std::string_view extension);

// The descriptions of the known extensions, one per group, in table order
// (for a type choice that offers the groups the list shows).
std::vector<std::string_view> FileTypeGroups();

}
