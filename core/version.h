/* The version every program, page and package built from this tree says:
 * the release's, or in a development tree the development version its
 * packages carry ("1.2.0-dev"). Set once by the build. */
#ifndef CINDREL_VERSION_H
#define CINDREL_VERSION_H

extern const char CINDREL_VERSION_TEXT[];

#endif
