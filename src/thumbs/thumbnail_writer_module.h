#pragma once

// The command line's thumbnail writer as a loadable module. The command line
// opens it only when thumbnails are asked for, so its other commands start
// without loading the desktop libraries. Plain C functions, so that nothing
// but pointers and integers crosses between the two.

#include <cstddef>
#include <cstdint>

extern "C" {

struct StelvoranThumbnailWriter;

// The module's file name, looked for beside the command line's program.
#define STELVORAN_THUMBNAIL_MODULE "libstelvoran_thumbnail_writer.so"

// Writes each submitted picture's thumbnail as <folder>/<name>.png, on a
// thread of its own. Null when the writer cannot be made.
StelvoranThumbnailWriter* stelvoran_thumbnail_writer_open(const char* folder);
// Queues one picture: its bytes, or (size 0) the file at `path`.
void stelvoran_thumbnail_writer_submit(StelvoranThumbnailWriter* writer, const char* name, const char* path,
    const std::uint8_t* bytes, std::size_t size);
// Waits for the queued thumbnails; returns how many could not be written.
std::uint64_t stelvoran_thumbnail_writer_finish(StelvoranThumbnailWriter* writer);
void stelvoran_thumbnail_writer_close(StelvoranThumbnailWriter* writer);
}
