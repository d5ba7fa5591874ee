/* Declares port for sock.c; src/main.c repeats this prototype itself, so keep both alike. */
int port(void);
