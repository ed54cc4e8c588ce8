#pragma once

// Printing the drive tree of a session: as indented text, and as the JSON
// document of the `disks` command.

#include "app/session.h"

#include <nlohmann/json.hpp>

namespace stelvoran::cli {

// {"physical":[{"number","label","path","sectors","partitions":[{"number",
// "label","fileSystem","start","end","found"}]}],"logical":[{"letter","label",
// "path","fileSystem","disk","start","end"}]}
nlohmann::json DriveTreeJson(const Session& session);
// One partition of a disk's list as it appears in that document.
nlohmann::json PartitionJson(const Session& session, int disk, int index);

// The tree, two blanks per level; found partitions end in "  (found)".
void PrintDriveTree(const Session& session);

}
