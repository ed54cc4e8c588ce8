#pragma once

// What every command of the command line shares: the session, the console
// page, the global flags and the way a command names its target.

#include "cli/console_page.h"
#include "app/session.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace stelvoran::cli {

// Exit statuses of the command line.
// 0 complete, 1 nothing found, 2 bad usage or an unusable target, 3 finished
// with failures (files that were to be written and were not, pieces of saved
// files that could not be read, or sectors the scan could not read), 130
// interrupted (SIGINT or SIGTERM).
enum ExitStatus : int {
    kExitOk = 0,
    kExitNothingFound = 1,
    kExitUsage = 2,
    kExitFailures = 3,
    kExitInterrupted = 130,
};

struct CliContext {
    Session session;
    ConsolePage page;
    bool json { false };
    std::vector<std::string> images;
    // The command to run once the arguments are parsed and images attached.
    std::function<int()> run;
};

// TARGET: --disk N [--partition M] | --drive X:
struct TargetOptions {
    int disk { -1 };
    int partition { -1 };
    std::string drive;
};

void AddTargetOptions(CLI::App& command, TargetOptions& options);
// Fills the session's scan target from the options; on failure prints a
// one-line reason and returns false.
bool ApplyTarget(CliContext& context, const TargetOptions& options);

// Prints "stelvoran-cli: <reason>" on stderr and returns kExitUsage.
int UsageError(const std::string& reason);

// True once SIGINT or SIGTERM arrived; the work in progress stops at its
// next check and keeps what it wrote.
bool Interrupted();
// Prints that the command was interrupted and returns kExitInterrupted.
int InterruptedExit();

// Command registrations, one per command file.
void AddDisksCommand(CLI::App& app, CliContext& context);
void AddParamsCommand(CLI::App& app, CliContext& context);
void AddPartitionsCommand(CLI::App& app, CliContext& context);
void AddCarveCommand(CLI::App& app, CliContext& context);
void AddBasicCommand(CLI::App& app, CliContext& context);
void AddLogCommand(CLI::App& app, CliContext& context);
void AddDeepCommand(CLI::App& app, CliContext& context);

}
