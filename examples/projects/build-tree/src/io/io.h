/* Declares the output function, whose signature is the same with or without DEBUG. */
void emit(int);
