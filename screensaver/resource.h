/* Identifiers shared by the saver's resource script and its code. */
#ifndef CINDREL_SAVER_RESOURCE_H
#define CINDREL_SAVER_RESOURCE_H

/* The description Windows lists the saver by. */
#define IDS_DESCRIPTION 1

/* The settings dialog's controls, in the order the dialog lists them. */
#define IDC_PREVIEW 100
#define IDC_PALETTE 101
#define IDC_FLAME_HEIGHT 102
#define IDC_SMOOTH 103
#define IDC_SQUARE_CELLS 104
#define IDC_SPEED 105
#define IDC_SPEED_TEXT 106
#define IDC_FASTEST 107
#define IDC_MONITORS 108
#define IDC_SHOW_RATE 109
#define IDC_DEFAULTS 110

#endif
