/* The program's version, for the version record. */
#ifndef TAVREL_VERSION_H
#define TAVREL_VERSION_H

#define TAVREL_VERSION_NUMBERS 1, 0, 3, 0
#define TAVREL_VERSION_TEXT "1.0.3.0"

#endif
