/*
 * Prints the text from msg, with puts adding the newline; the prototype must match lib/msg.c.
 */
#include <stdio.h>
const char *msg(void);
int main(void) { puts(msg()); return 0; }
