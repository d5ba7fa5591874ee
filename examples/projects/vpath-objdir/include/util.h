/* Declares the function that supplies the number main.c prints. */
int util(void);
