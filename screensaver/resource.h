/* Identifiers shared by the saver's resource script and its code. */
#ifndef CINDREL_SAVER_RESOURCE_H
#define CINDREL_SAVER_RESOURCE_H

/* The description Windows lists the saver by. */
#define IDS_DESCRIPTION 1

#define IDC_MATCH_DISPLAY 101
#define IDC_FASTEST 102
#define IDC_SHOW_RATE 103

#endif
