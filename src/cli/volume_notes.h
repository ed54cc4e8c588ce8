#pragma once

// What the command line says about a volume a search cannot read: which file
// system it holds (and with what sector size) and that this search does not
// read it, in the command line's own words rather than the desktop's.

#include <optional>
#include <string>

namespace stelvoran {
class Session;
}

namespace stelvoran::cli {

// "an NTFS volume", "a FAT32 volume with 4096-byte sectors", "an ext4
// volume", or "no volume this program recognises", from the first sector of
// the session's target and the name the drive list gives it.
std::string DescribeTargetVolume(Session& session);

// The reason Basic Search refuses the target before it scans: a volume whose
// file system the drive list names and no search of this program reads
// (ext4, say). Nothing for FAT, exFAT and NTFS volumes and for volumes no
// one recognises (a damaged FAT boot sector may still be inferred).
std::optional<std::string> BasicSearchRefusal(Session& session);

// What to say when a search ends with nothing found on the target.
std::string NothingFoundNote(Session& session, bool deep);

}
