// Gives the shared precompiled header of the test programs a program to be compiled in.
int main() { return 0; }
