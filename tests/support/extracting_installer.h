// The script of an installer that extracts every item of its own payload
// into $1 (an item's folders must exist), says what it did and quits with
// $2; shared by the installer tests and the extraction benchmark.
#ifndef KY_TESTS_SUPPORT_EXTRACTING_INSTALLER_H
#define KY_TESTS_SUPPORT_EXTRACTING_INSTALLER_H

inline constexpr char kExtractingInstallerScript[] =
    "script \"Installer\"\n"
    "on startUp\n"
    "  put $1 into tTarget\n"
    "  _internal payload open\n"
    "  _internal payload list\n"
    "  put it into tItems\n"
    "  repeat for each line tItem in tItems\n"
    "    _internal payload extract tItem to tTarget & \"/\" & tItem\n"
    "  end repeat\n"
    "  put \"done\"\n"
    "  quit $2\n"
    "end startUp\n"
    "on payloadProgress pItem, pDone, pTotal\n"
    "  put pItem & \" \" & pDone & \"/\" & pTotal\n"
    "end payloadProgress\n";

#endif
