/*
 * Wraps a ThumbnailMaker behind plain C entry points. Each picture submitted goes to the maker,
 * whose callback saves the image as <folder>/<name>.png and counts failed saves atomically,
 * because the callback runs on the maker's worker. Callers open, submit any number of pictures,
 * call finish to wait and read the failure count, then close.
 */
#include "thumbs/thumbnail_writer_module.h"

#include "thumbs/thumbnail_maker.h"

#include <QString>

#include <atomic>
#include <new>
#include <span>
#include <string>

struct StelvoranThumbnailWriter {
    explicit StelvoranThumbnailWriter(std::string dir)
        : folder(std::move(dir))
        , maker([this](stelvoran::thumbs::MadeThumbnail&& made) {
            const QString path = QString::fromStdString(folder + "/" + made.name + ".png");
            if (!made.thumbnail.image.save(path, "PNG"))
                failures.fetch_add(1);
        })
    {
    }
    std::string folder;
    std::atomic<std::uint64_t> failures { 0 };
    // Members are destroyed in reverse order, so the maker goes first, while folder and failures
    // still exist.
    stelvoran::thumbs::ThumbnailMaker maker; // last: its worker uses the members above
};

extern "C" {

__attribute__((visibility("default"))) StelvoranThumbnailWriter* stelvoran_thumbnail_writer_open(const char* folder)
{
    // std::nothrow makes an allocation failure return null instead of throwing across the C
    // boundary. A null folder is treated as an empty string.
    return new (std::nothrow) StelvoranThumbnailWriter(folder ? folder : "");
}

__attribute__((visibility("default"))) void stelvoran_thumbnail_writer_submit(StelvoranThumbnailWriter* writer,
    const char* name, const char* path, const std::uint8_t* bytes, std::size_t size)
{
    if (!writer)
        return;
    // Null name or path become empty strings. Null bytes give an empty span whatever size says, so
    // the picture falls back to its path.
    writer->maker.Submit(name ? name : "", path ? path : "",
        bytes ? std::span<const std::uint8_t>(bytes, size) : std::span<const std::uint8_t>());
}

__attribute__((visibility("default"))) std::uint64_t stelvoran_thumbnail_writer_finish(
    StelvoranThumbnailWriter* writer)
{
    if (!writer)
        return 0;
    writer->maker.WaitIdle();
    // The count is never reset, so it covers every failure since open. A null writer yields 0.
    return writer->failures.load();
}

__attribute__((visibility("default"))) void stelvoran_thumbnail_writer_close(StelvoranThumbnailWriter* writer)
{
    delete writer;
}
}
