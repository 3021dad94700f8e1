// The progress sink's vtable lives here, with its one out-of-line member.
#include "orvProgress.h"

orvProgressSink::~orvProgressSink() = default;
