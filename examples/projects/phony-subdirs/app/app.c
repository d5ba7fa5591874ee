/* Logs "app" through log_line, whose hand-written prototype must match lib/log.c. */
void log_line(const char *);
int main(void) { log_line("app"); return 0; }
