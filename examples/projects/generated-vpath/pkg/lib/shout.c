/* Returns its argument plus one; greet.c repeats this signature by hand, so change both together. */
int shout(int x) { return x + 1; }
