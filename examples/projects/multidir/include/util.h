/* Declares the doubling function defined in util.c and called by main.c. */
int twice(int);
