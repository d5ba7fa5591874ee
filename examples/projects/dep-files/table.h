extern const int table[3]; /* x */
