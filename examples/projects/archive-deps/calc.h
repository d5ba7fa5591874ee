/* Declares the two int operations; repeated inclusion works because declarations may repeat. */
int add(int, int);
int mul(int, int);
