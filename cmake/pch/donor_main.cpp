// The test programs' precompiled header is made for a program, as theirs are built.
int main() { return 0; }
