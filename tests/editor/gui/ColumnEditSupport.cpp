// The window tests check dictionaries with the same invariants as the editor's model tests.
#include "../ColumnEditSupport.cpp"
