// The state of the processor's vector registers that the reader's scan depends on.
#pragma once

namespace json {

// Marks the upper halves of the vector registers unused, where the processor
// has them (x86 with AVX). Code that ran earlier in the thread, the C
// library's AVX-512 copies among it, can leave them in use; the processor
// then makes every SSE instruction in its older encoding (the string scan's,
// the copies of nodes) wait on them, which made a load of 100,000 records a
// quarter slower in the program than in a fresh process. Cheap: one
// instruction, and one look at the processor's features the first time.
void clear_vector_upper_halves();

}  // namespace json
