#include "cli/carve_thumbnails.h"

#if STELVORAN_THUMBNAILS
#include "thumbs/thumbnail_maker.h"

#include <QString>

#include <atomic>
#endif

namespace stelvoran::cli {

#if STELVORAN_THUMBNAILS

struct ThumbnailWriter::State {
    explicit State(std::string dir)
        : folder(std::move(dir))
        , maker([this](thumbs::MadeThumbnail&& made) {
            const QString path = QString::fromStdString(folder + "/" + made.name + ".png");
            if (!made.thumbnail.image.save(path, "PNG"))
                failures.fetch_add(1);
        })
    {
    }
    std::string folder;
    std::atomic<std::uint64_t> failures { 0 };
    thumbs::ThumbnailMaker maker; // last: its worker uses the members above
};

bool ThumbnailWriter::Available()
{
    return true;
}

ThumbnailWriter::ThumbnailWriter(std::string folder)
    : m_state(std::make_unique<State>(std::move(folder)))
{
}

PhotoHandler ThumbnailWriter::Handler()
{
    return [state = m_state.get()](const std::string& name, const std::string& path, std::uint64_t,
               std::span<const std::uint8_t> bytes, bool complete) {
        state->maker.Submit(name, path, complete ? bytes : std::span<const std::uint8_t>());
    };
}

std::uint64_t ThumbnailWriter::Finish()
{
    m_state->maker.WaitIdle();
    return m_state->failures.load();
}

#else

struct ThumbnailWriter::State { };

bool ThumbnailWriter::Available()
{
    return false;
}

ThumbnailWriter::ThumbnailWriter(std::string)
{
}

PhotoHandler ThumbnailWriter::Handler()
{
    return {};
}

std::uint64_t ThumbnailWriter::Finish()
{
    return 0;
}

#endif

ThumbnailWriter::~ThumbnailWriter() = default;

}
