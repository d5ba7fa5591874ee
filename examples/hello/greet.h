/* Greeting text for the hello example. */
#ifndef GREET_H
#define GREET_H

void greet(const char *name);

#endif
