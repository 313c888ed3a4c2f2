#include "version.h"

#ifndef CINDREL_VERSION
#error "the build sets CINDREL_VERSION, the tree's one version"
#endif

const char CINDREL_VERSION_TEXT[] = CINDREL_VERSION;
