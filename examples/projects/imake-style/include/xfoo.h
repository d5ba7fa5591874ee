/* Declares the three functions, each defined in its own source, whose results xfoo.c adds up. */
int draw(void);
int input(void);
int util_len(const char *);
