#pragma once

// Resource and control ids shared by the dialog's code and its resource script (which windres
// reads, so only #defines here).
#define IDI_QUELLMARK 128
#define IDB_BACKGROUND 140
#define IDD_QUELLMARK_DIALOG 102

#define IDC_UPDATE 3
#define IDC_SCAN_DEVICES 1000
#define IDC_MIRROR_EDIT 1001
#define IDC_PROGRESS_BAR 1002
#define IDC_TEST_BUTTON 1003
#define IDC_LOG_VIEW 1005
#define IDC_LOG_LABEL 1006
#define IDC_PROGRESS_LABEL 1007
