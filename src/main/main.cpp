// Entry point: assembles the application and hands the main thread to its event loop.
#include <cstdlib>

int main() { return EXIT_SUCCESS; }
