/* Resource numbers shared by the resource script and the module's code. Plain #defines: windres reads this too. */
#ifndef PELLISTRA_RESOURCES_H
#define PELLISTRA_RESOURCES_H

#define PIPL_RESOURCE_ID 16000

/* String lists: entry i of list L is string L + i. */
#define TOOL_STRINGS_LIST_ID 18100
#define ARRANGE_TOOL_TITLE_INDEX 1
#define ARRANGE_TOOL_TOOLTIP_INDEX 2
#define LOCK_TOOL_TITLE_INDEX 3
#define LOCK_TOOL_TOOLTIP_INDEX 4
#define ERROR_CODE_LIST_ID 16050

/* Tool icons: base 18050 plus an index. */
#define TOOL_ICONS_BASE_ID 18050
#define ARRANGE_TOOL_ICON_INDEX 1
#define LOCK_TOOL_ICON_INDEX 7
/* The icon resources those indexes resolve to (base + index), spelled out for windres. */
#define ARRANGE_TOOL_ICON_ID 18051
#define LOCK_TOOL_ICON_ID 18057

/* Cursors. */
#define CURSOR_ARRANGE_IDLE 18001
#define CURSOR_ARRANGE_ARMED_ABOVE 18002
#define CURSOR_ARRANGE_ARMED_BELOW 18003
#define CURSOR_LOCK_LOCK 18007
#define CURSOR_LOCK_UNLOCK 18008
#define CURSOR_LOCK_NONE 18009
#define CURSOR_SPARE 18010
#define CURSOR_ARRANGE_PICK 18021
#define CURSOR_ARRANGE_ABOVE_OBJECT 18022
#define CURSOR_ARRANGE_BELOW_OBJECT 18023

/* Dialogs. */
#define ABOUT_BOX_DIALOG_ID 17000
#define PLUGIN_ABOUT_DIALOG_ID 16050
#define ERROR_DIALOG_ID 16051
#define FILTER_DIALOG_ID 16100
#define FILTER_DIALOG2_ID 16101

#define LOGO_IMAGE_ID 1801

#endif
