/* A library for the loader's tests: one function of its own, and calls into the C library so
   that the C library's names are reachable through it. */
#include <stdlib.h>
#include <string.h>

int probe_answer(void) {
    return 42;
}

size_t probe_length(const char* text) {
    char* copy = malloc(strlen(text) + 1);
    size_t length = copy ? strlen(strcpy(copy, text)) : 0;
    free(copy);
    return length;
}
