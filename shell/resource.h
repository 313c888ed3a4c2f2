/* Identifiers shared by the resource script and the window code. */
#ifndef CINDREL_RESOURCE_H
#define CINDREL_RESOURCE_H

#define IDM_ABOUT 40002

#define ID_FPS_TIMER 1
#define ID_STATUSBAR 1

#endif
