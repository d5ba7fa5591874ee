/* Declares both shape functions; the prototypes convert main.c's int arguments to double. */
double circle(double);
double square(double);
