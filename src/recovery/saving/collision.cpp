// The collision check of a save: what to do when the target file exists.

#include "recovery/saving/save_files.h"
#include "results/scan_context.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace stelvoran {

namespace {

// lstat, so that a dangling symbolic link counts as existing too.
bool PathExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Creates the target when nothing is at `path`, as TargetFile::Create would
// (a link planted there counts as something: O_EXCL never follows it); false
// when something is there or the create failed, which the caller then tells
// apart as before.
bool CreateAhead(SaveContext& context, const std::string& path)
{
    if (context.privateTargets)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    context.createdAhead = SaveContext::CreatedAhead { path, UniqueFd(fd) };
    return true;
}

}

std::string ProposeFreeName(ScanContext& session, const std::string& path)
{
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    bool hasExtension = dot != std::string::npos && dot >= nameStart;
    std::string stem = hasExtension ? path.substr(0, dot) : path;
    std::string extension = hasExtension ? path.substr(dot) : std::string();
    for (;;) {
        std::string candidate = stem + "_dd_" + std::to_string(session.duplicateCounter) + extension;
        if (!PathExists(candidate))
            return candidate;
        ++session.duplicateCounter;
    }
}

std::optional<std::string> ResolveCollision(SaveContext& context, const std::string& targetPath)
{
    if (CreateAhead(context, targetPath) || !PathExists(targetPath))
        return targetPath;
    if (context.stickyAnswer) {
        switch (*context.stickyAnswer) {
        case CollisionAnswer::SkipAll: return std::nullopt;
        case CollisionAnswer::RenameAll: return ProposeFreeName(context.session, targetPath);
        case CollisionAnswer::OverwriteAll: return targetPath;
        default: break;
        }
    }
    CollisionQuestion question { targetPath, ProposeFreeName(context.session, targetPath) };
    CollisionReply reply = context.page.AskCollision(question);
    if (reply.cancelled) {
        context.stickyAnswer = CollisionAnswer::SkipAll;
        context.session.stopAll = true;
        return std::nullopt;
    }
    switch (reply.answer) {
    case CollisionAnswer::OverwriteAll:
        context.stickyAnswer = reply.answer;
        [[fallthrough]];
    case CollisionAnswer::Overwrite:
        return reply.path.empty() ? targetPath : reply.path;
    case CollisionAnswer::RenameAll:
        context.stickyAnswer = reply.answer;
        [[fallthrough]];
    case CollisionAnswer::Rename:
        return reply.path.empty() ? question.proposedPath : reply.path;
    case CollisionAnswer::SkipAll:
        context.stickyAnswer = reply.answer;
        return std::nullopt;
    case CollisionAnswer::Skip:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> TargetPathFor(SaveContext& context, const SaveRequest& request)
{
    if (!request.checkCollision)
        return request.targetPath;
    return ResolveCollision(context, request.targetPath);
}

}
