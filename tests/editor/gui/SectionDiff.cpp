// The window tests compare dictionaries with the same section diff as the editor's model tests.
#include "../SectionDiff.cpp"
