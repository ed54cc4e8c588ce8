/*
 * Holds the user-facing strings of the Basic and Deep Search pages as inline QString constants, so
 * every file that includes this header shares one copy of each. The three instruction strings are
 * converted from UTF-8 text defined in texts::, and the rest are literals written here. Busy
 * messages answer a button pressed while a scan runs. Step messages answer a button pressed before
 * a scan has produced results. The two questions come before saving a log and before leaving.
 */
#pragma once

// The texts of the Basic and Deep Search pages: guard messages and
// questions (the instruction lines are the main window's). "\u2018" and
// "\u2019" are the typographic quotes the messages put around button and
// field names.

#include "ui/instruction_texts.h"

#include <QString>

namespace pagetext {

// fromUtf8 keeps any non-ASCII characters of the shared text intact, whereas the literals below
// use QStringLiteral because their text is written here.
inline const QString kSelectDriveInstruction = QString::fromUtf8(texts::kSelectDrive);
inline const QString kResultsInstruction = QString::fromUtf8(texts::kSelectFiles);
inline const QString kScanningInstruction = QString::fromUtf8(texts::kStopSearching);

// Short status lines for the panel, for validation and for the waits while a tree loads.
inline const QString kInstructionPanel = QStringLiteral("Select drive to start recovery...");
inline const QString kValidating = QStringLiteral("Validating Partition ...");
inline const QString kTakeAWhile = QStringLiteral("It may take a while, Please wait...");
inline const QString kLoadingTree = QStringLiteral("Loading tree, Please wait...");
inline const QString kLoadingLogTree = QStringLiteral("Please wait, It may take some time to load the tree...");

// Back and Refresh pressed while a scan runs: Back may still be reached by pressing Stop, but
// Refresh only works before a scan starts.
inline const QString kBackBusy = QStringLiteral(
    "Disk scanning process is still going on.\n\nPlease allow the scanning process to be completed or you can also "
    "cancel the scanning by clicking on \u2018Stop\u2019 button.");
inline const QString kRefreshBusy = QStringLiteral(
    "Disk scanning process is in progress.\n\nYou can refresh the list of Drives only before starting the scanning "
    "process.");

// Save guards, one for the drive step, where nothing has been recovered yet, and one for a running
// scan; the log pair below follows the same split.
inline const QString kSaveDriveStep = QStringLiteral(
    "Saving function is not available at this step.\n\nTo save recovered data, first you need to scan the drive "
    "and recover the lost data.\n\nSelect the Drive from tree and click next to continue.");
inline const QString kSaveBusy = QStringLiteral(
    "Disk scanning process is still going on.\n\nTo save recovered data, please allow the scanning process to be "
    "completed.");
inline const QString kSaveLogDriveStep = QStringLiteral(
    "To save the Log (index of recovered files and folders) of recovery, first you need to scan the drive and "
    "recover the lost data.");
inline const QString kSaveLogBusy = QStringLiteral(
    "Disk scanning process is still going on.\n\nTo save the Log (index of recovered files and folders) of "
    "recovery, please allow the scanning process to be completed.");
// Load-log guards: during a scan the way out is Stop, and on the results step it is Back.
inline const QString kLoadLogBusy = QStringLiteral(
    "Disk scanning process is still going on.\n\nIf you have previously saved Log (index of recovered files and "
    "folders) file of Vantrelix Recovery and want to load the recovery results from Log instead of scanning the "
    "drive, you can cancel the scanning by clicking on \u2018Stop\u2019 button.");
inline const QString kLoadLogResults = QStringLiteral(
    "Recovery log cannot be loaded at this stage.\n\nIf you have previously saved Log (index of recovered files "
    "and folders) file of Vantrelix Recovery and want to load the recovery results from Log instead , click on "
    "\u2018Back\u2019 button and load Log from previous screen.");

// Shown when Save finds no checked item in the tree.
inline const QString kNothingChecked = QStringLiteral(
    "No item has been selected. Please select the item you want to save from left panel.");
// Asked before saving the log, so the user can decline the file.
inline const QString kSaveLogQuestion = QStringLiteral(
    "Do you want to save the Recovery scanning Log (index of recovered files and folders) file?\n\nIf you have "
    "previously saved Log file of Vantrelix Recovery, you can directly load the recovery results from Log instead "
    "of scanning the drive again.");
inline const QString kExitQuestion = QString::fromUtf8(texts::kExitQuestion);

// File-dialog filter for the log files the save and load actions use.
inline const QString kLogFilter = QStringLiteral("QTF Files (*.QTF)");

}
