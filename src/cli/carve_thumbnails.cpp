/*
 * Loads the thumbnail module with dlopen from the program's folder on first use, resolves its four
 * entry points and wraps them in ThumbnailWriter. A writer is opened only when all four resolved.
 * Handler hands out a callback holding the module's raw writer, so the ThumbnailWriter must
 * outlive every call of it, and Finish is called after the scan, before destruction closes the
 * writer. Without a module or an opened writer, Handler returns an empty handler and Finish
 * returns 0.
 */
#include "cli/carve_thumbnails.h"

#include "formats/signatures/signature_defs.h"
#include "thumbs/thumbnail_writer_module.h"

#include <dlfcn.h>

namespace stelvoran::cli {

namespace {

// The thumbnail module's functions, loaded once from beside the program.
struct ThumbnailModule {
    decltype(&stelvoran_thumbnail_writer_open) open { nullptr };
    decltype(&stelvoran_thumbnail_writer_submit) submit { nullptr };
    decltype(&stelvoran_thumbnail_writer_finish) finish { nullptr };
    decltype(&stelvoran_thumbnail_writer_close) close { nullptr };

    // A module missing any one of the four symbols counts as not loaded.
    bool Loaded() const { return open && submit && finish && close; }
};

template<typename Function>
void Resolve(void* library, const char* name, Function& function)
{
    // A symbol dlsym cannot find leaves its field null.
    function = reinterpret_cast<Function>(dlsym(library, name));
}

const ThumbnailModule& Module()
{
    // The static is initialised once; a failed load is kept as well and never retried.
    static const ThumbnailModule module = [] {
        ThumbnailModule loaded;
        const std::string path = ProgramFolder() + "/" STELVORAN_THUMBNAIL_MODULE;
        // Kept loaded for the life of the process: its worker threads and
        // Qt's own state must not be unmapped under them.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return loaded;
        Resolve(library, "stelvoran_thumbnail_writer_open", loaded.open);
        Resolve(library, "stelvoran_thumbnail_writer_submit", loaded.submit);
        Resolve(library, "stelvoran_thumbnail_writer_finish", loaded.finish);
        Resolve(library, "stelvoran_thumbnail_writer_close", loaded.close);
        return loaded;
    }();
    return module;
}

}

struct ThumbnailWriter::State {
    StelvoranThumbnailWriter* writer { nullptr };
};

bool ThumbnailWriter::Available()
{
    return Module().Loaded();
}

ThumbnailWriter::ThumbnailWriter(std::string folder)
    : m_state(std::make_unique<State>())
{
    if (Available())
        m_state->writer = Module().open(folder.c_str());
}

ThumbnailWriter::~ThumbnailWriter()
{
    if (m_state->writer)
        Module().close(m_state->writer);
}

PhotoHandler ThumbnailWriter::Handler()
{
    StelvoranThumbnailWriter* writer = m_state->writer;
    if (!writer)
        return {};
    return [writer](const std::string& name, const std::string& path, std::uint64_t,
               std::span<const std::uint8_t> bytes, bool complete) {
        // An incomplete picture is passed by its path: the maker reads what was written.
        Module().submit(writer, name.c_str(), path.c_str(), complete ? bytes.data() : nullptr,
            complete ? bytes.size() : 0);
    };
}

std::uint64_t ThumbnailWriter::Finish()
{
    return m_state->writer ? Module().finish(m_state->writer) : 0;
}

}
