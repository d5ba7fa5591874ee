/* Holds the base number from which sock.c derives 22 and main.c 42. */
#define BASE 21
