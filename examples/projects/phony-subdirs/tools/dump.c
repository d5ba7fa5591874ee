/* Logs "dump" through the same log_line as app.c, again using a hand-written prototype. */
void log_line(const char *);
int main(void) { log_line("dump"); return 0; }
