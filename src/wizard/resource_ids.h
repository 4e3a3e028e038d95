#pragma once

// Ids of the dialog templates, controls, menus and images of the pages. The same number stands for
// different controls on different pages.

// Dialog templates.
constexpr int IDD_MAIN_DIALOG = 102;
constexpr int IDD_SAVE_FILES_DIALOG = 129;
constexpr int IDD_ADD_MULTIPLE_FILES_DIALOG = 130;
constexpr int IDD_FILE_PREVIEW_DIALOG = 131;
constexpr int IDD_RECOVERY_MODE_DIALOG = 132;
constexpr int IDD_ABOUTBOX = 134;

// Images and icons (":/res/<id>.png").
constexpr int IDR_MAINFRAME = 128;
constexpr int IDB_ABOUT_BACKGROUND = 135;
constexpr int IDB_HEADER = 172;
constexpr int kIconCaptionCloseOut = 145;
constexpr int kIconCaptionCloseIn = 146;
constexpr int kIconCaptionMinimizeOut = 157;
constexpr int kIconCaptionMinimizeIn = 158;
constexpr int kIconInformation = 149;
constexpr int kImageOk = 161;
constexpr int IDB_FILE_LIST_ICON = 156;
constexpr int kImageAddFiles = 137;
constexpr int kImageAddFilesHot = 138;
constexpr int kImageRemoveAll = 162;
constexpr int kImageRemoveAllHot = 163;
constexpr int kImageRemoveFiles = 164;
constexpr int kImageRemoveFilesHot = 165;
constexpr int kImageSearchFiles = 168;
constexpr int kImageSearchFilesHot = 169;
constexpr int kImageSave = 166;
constexpr int kImageSaveHot = 167;

// Help menu.
constexpr int IDR_MENU_HELP = 173;
constexpr int ID_MENU_HELP = 32771;
constexpr int ID_MENU_ABOUT = 32773;

// Controls shared by the pages.
// IDOK (1) and IDCANCEL (2) are toolkit::IDOK and toolkit::IDCANCEL.
constexpr int IDC_BTN_HELP = 1004;
constexpr int IDC_BTN_MINIMIZE = 1005;
constexpr int IDC_BTN_CAPTION_CLOSE = 1007;
constexpr int IDC_BTN_NEXT = 1008;
constexpr int IDC_BTN_BACK = 1010;
constexpr int IDC_BTN_HOME = 1031;
constexpr int IDC_BTN_STOP = 1033;

// Main page.
constexpr int IDC_RADIO_SINGLE_FILE = 1000;
constexpr int IDC_RADIO_MULTIPLE_FILES = 1001;
constexpr int IDC_EDIT_SOURCE_FILE = 1004;
constexpr int IDC_BTN_MAIN_HELP = 1005;
constexpr int IDC_BTN_MAIN_MINIMIZE = 1007;
constexpr int IDC_BTN_BROWSE_SOURCE = 1009;
constexpr int IDC_BTN_MAIN_CAPTION_CLOSE = 1010;

// Preview page (progress and status as on the file-list page).
constexpr int IDC_LIST_THUMBNAILS = 1002;
constexpr int IDC_LIST_LOG = 1015;
constexpr int ID_WEB_PREVIEW = 32772;

// Recovery-mode page.
constexpr int IDC_RADIO_STANDARD_MODE = 1011;
constexpr int IDC_RADIO_ADVANCED_MODE = 1012;
constexpr int IDC_BTN_STANDARD_INFO = 1026;
constexpr int IDC_BTN_ADVANCED_INFO = 1027;

// File-list page.
constexpr int IDC_BTN_REMOVE_ALL = 1009;
constexpr int IDC_LIST_FILES = 1021;
constexpr int IDC_BTN_SEARCH_FILES = 1022;
constexpr int IDC_BTN_REMOVE_FILES = 1023;
constexpr int IDC_BTN_ADD_FILES = 1025;
constexpr int IDC_PROGRESS = 1027;
constexpr int IDC_STATIC_FILE_COUNT_LABEL = 1028;
constexpr int IDC_STATIC_FILE_COUNT = 1029;
constexpr int IDC_STATIC_CURRENT_FILE = 1030;
constexpr int IDC_STATIC_STATUS = 1032;

// Save page.
constexpr int IDC_BTN_SAVE = 1000;
constexpr int IDC_BTN_BROWSE_DESTINATION = 1001;
constexpr int IDC_EDIT_DESTINATION = 1003;
constexpr int IDC_CHECK_SAVE_IMAGES = 1011;
constexpr int IDC_PROGRESS_HIDDEN = 1012;
constexpr int IDC_STATIC_PROCESSING_FILE = 1013;
constexpr int IDC_STATIC_HIDDEN = 1014;
