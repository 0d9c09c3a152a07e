// The fields of button menus: the list a combo box or an option menu of
// the "Windows 95" look shows, made by the text layer for the controls
// through Kybuttonmenuhooks.
#ifndef KY_PROGRAM_BUTTON_MENU_FIELDS_H
#define KY_PROGRAM_BUTTON_MENU_FIELDS_H

void KyButtonMenuFieldsInstallHooks();

#endif
