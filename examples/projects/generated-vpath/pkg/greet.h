/* Declares the greeting function that hello.c calls; shout is declared separately in greet.c. */
void greet(const char *);
