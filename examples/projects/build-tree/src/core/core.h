/* Declares the squaring function shared by compute.c and the main program. */
int compute(int);
