#pragma once

// What the scan commands (basic, deep) and the log command share once the
// result tree is filled: the --on-exists answer, the listing of every folder
// with its files (text or JSON), and saving every file with its summary.

#include "cli/cli_context.h"
#include "app/logs/recovery_log.h"
#include "results/file_filter.h"

#include <nlohmann/json.hpp>

#include <string>

namespace stelvoran::cli {

// Sets the page's answer for files that exist already from an --on-exists
// value ("rename", "overwrite", "skip"; empty leaves the page asking).
void ApplyOnExists(CliContext& context, const std::string& onExists);

// Lists every folder of the result tree in pre-order with its files: one
// line per folder and file, or with --json into `document`'s "folders":
// [{"path","deleted","files":[{"name","size","date","time","state"}]}]; a
// deleted file's text line ends in its state in brackets.
// `deepPage` lists as the Deep page does (per-volume passes of Deep FAT).
// A filter that is not empty keeps only the files it lets through and the
// folders on their paths.
void PrintListing(CliContext& context, bool deepPage, nlohmann::json& document, const FileFilter& filter = {});

// Saves every file of every folder below `destination` and prints the
// totals, each failed file with its reason and each file with unreadable
// pieces with their count (on stderr with --json, whose "save" member of
// `document` carries the same). Returns kExitOk, kExitFailures when files
// were not written, or kExitUsage when the destination cannot be created.
// A filter that is not empty saves only the files it lets through.
int SaveAllAndReport(CliContext& context, const std::string& destination, nlohmann::json& document,
    const FileFilter& filter = {});

// The steps every scan command (and the log command) ends with: writes the
// recovery log to `logSave` (when given) from the tree as it stands, then
// lists (`list`, as the Deep page does for LogMode::Deep), then saves every
// file below `saveAll` (when given); with --json one document on stdout
// holds the listing, the save and the scan's unread sectors ("scan").
// Returns kExitOk; kExitUsage after a one-line reason when the log or the
// destination cannot be written; kExitFailures when files were not written
// or the scan could not read every sector; kExitInterrupted when SIGINT or
// SIGTERM arrived. The caller decides the nothing-found status. `filter`
// narrows the listing and the save alike.
int WriteListAndSave(CliContext& context, LogMode mode, const std::string& logSave, bool list,
    const std::string& saveAll, const FileFilter& filter = {});

}
