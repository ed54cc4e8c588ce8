/*
 * Each text is an inline constexpr pointer to a string literal, so every file that includes this
 * header shares one definition and no text is built at run time. The constants are only texts:
 * nothing here decides when a page shows which one.
 */
#pragma once

// The instruction texts the search pages show in their status line, and the
// exit question.

namespace texts {

inline constexpr const char* kSelectDrive =
    "Select the Drive (from which you want to recover data) from the List of available Physical or Logical Drives "
    "in the left Panel. In case of Deleted or missing Partitions, click on 'Search More Partitions' button to find "
    "lost drives. Select the Drive and click 'Next' Button to continue...";
inline constexpr const char* kSelectFiles =
    "Select Files and Folders from left Panel Directories Tree and Click on 'Save' button to save recovered Files "
    "and Folders.";
inline constexpr const char* kViewRecovered =
    "To view the recovered Data, please click on 'Open Containing Folder' button. Or Click on \u2018Back\u2019 "
    "Button to select another disk for recovery.";
// The three Stop texts pair up with a running recovery, search and save.
inline constexpr const char* kStopRecovery =
    "To Stop recovery, click on 'Stop' Button or please wait for the process to be completed.";
inline constexpr const char* kStopSearching =
    "You can stop searching Files and Folders by clicking on 'Stop' button. However, it is strongly recommended "
    "that you should allow the software to complete the searching Process.";
inline constexpr const char* kStopSaving =
    "To stop saving Data press 'Stop' button or Please wait for the process to be completed. It is strongly "
    "recommended that you should allow the software to complete the saving of Data.";

inline constexpr const char* kExitQuestion = "Do you want to exit from Stelvoran?";

}
