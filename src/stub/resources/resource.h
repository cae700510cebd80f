// Resource and control identifiers shared by the .rc file and the code.
#pragma once

#define IDI_APPLICATION_ICON 102
#define IDD_DESTINATION 103
#define IDD_PROGRESS 104

#define IDC_FOLDER_EDIT 1000
#define IDC_BROWSE 1001
#define IDC_START_MENU 1002
#define IDC_DESKTOP 1003
#define IDC_SEND_TO 1004
#define IDC_FILE_LABEL 1015
#define IDC_PROGRESS_BAR 1016
#define IDC_ABORT 1017

// The message texts, one string table per language. Each is a format for
// FormatMessageW: %1 is the entry's path or the folder, %2 and %3 what
// follows it. Sixteen strings share a block of the table, so the numbers
// stay dense.
#define IDS_CORRUPT 1
#define IDS_FOLDER_CLASH 2
#define IDS_FILE_CLASH 3
#define IDS_THROUGH_LINK 4
#define IDS_RESERVED_NAME 5
#define IDS_UNSUPPORTED 6
#define IDS_NO_FOLDER 7
#define IDS_NO_SPACE 8
#define IDS_UNKNOWN_HEADER 9
#define IDS_BROWSE_TITLE 10
#define IDS_USAGE 11
#define IDS_ABORT_QUESTION 12
#define IDS_STOPPED_REMOVED 13
#define IDS_FAILED_REMOVED 14
#define IDS_FINISHED 15
