/* Declares the text-to-int conversion that tool.c calls and parse.c defines. */
int parse(const char *);
