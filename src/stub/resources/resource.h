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
