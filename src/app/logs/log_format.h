#pragma once

// The fixed texts of the recovery log: its magic, the line that ends the
// tree, the tags of the medium, and the messages and questions of saving and
// loading.

#include <string_view>

namespace stelvoran {

inline constexpr std::string_view kLogMagic = "VantrelixWIN7SR2013";
inline constexpr std::string_view kLogTerminator = "VantrelixWIN7SR2013/:*?\"<>|";
inline constexpr std::string_view kLogRootRecordName = "Root_Item";
inline constexpr std::string_view kLogPhysicalTag = "PHY";
inline constexpr std::string_view kLogLogicalTag = "LOG";
// Opens the optional record after the end of a log that says what the scan
// could not read. Readers that predate it stop at the end of the tables and
// never see it; a log of a scan that read everything does not have it.
inline constexpr std::string_view kLogReadDamageTag = "READ_DAMAGE";

inline constexpr std::string_view kLogSavedMessage
    = "The Recovery scanning Log (index of recovered files and folders) has been saved successfully.";
inline constexpr std::string_view kLogLoadedMessage
    = "The Recovery scanning Log (index of recovered files and folders) has been loaded successfully.";
inline constexpr std::string_view kLogSaveWaitText = "It may take a while, Please wait...";
inline constexpr std::string_view kLogLoadWaitText = "Please wait, It may take some time to load the tree...";

// Wrong magic on a page: the user should pick a drive instead.
inline constexpr std::string_view kLogInvalidSelectDriveMessage
    = "The selected recovery Log (index of recovered files and folders) file is invalid or corrupted. Recovery "
      "cannot continue with this log file. Please select the correct drive from tree and continue with recovery.";
// A file that ends early or cannot be read, and a bad head at start-up.
inline constexpr std::string_view kLogInvalidMessage
    = "The selected recovery Log (index of recovered files and folders) file is invalid or corrupted. Recovery "
      "cannot continue with this log file.\n\nPlease browse the valid Log file or Scan the disk again.";
inline constexpr std::string_view kLogMediaMovedMessage
    = "Original Media has been moved or removed.\n\nThe drive from which selected recovery Log (index of recovered "
      "files and folders) file was saved, seems to be moved or disconnected. Recovery for selected drive cannot "
      "continue with this log file. Please select the correct drive from tree and continue with recovery.";
inline constexpr std::string_view kLogSwitchToDeepQuestion
    = "The Log that you have selected was saved in deep Recovery mode. Do you want to switch to Deep mode of "
      "Vantrelix \xE2\x80\x93 Recovery?";
inline constexpr std::string_view kLogSwitchToBasicQuestion
    = "The Log that you have selected was saved in basic Recovery mode. Do you want to switch to Basic mode of "
      "Vantrelix \xE2\x80\x93 Recovery?";
// The log would be written over a disk or image that is being recovered.
inline constexpr std::string_view kLogOverSourceMessage
    = "The recovery Log cannot be saved over the disk or image that is being recovered. Please choose another file.";

}
