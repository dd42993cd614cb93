// A guard against a slowdown that the GUI libraries leave behind on x86-64.
#pragma once

namespace json {

// Marks the upper halves of the AVX registers as unused (VZEROUPPER), where
// the processor has them. Code elsewhere in the process (in the GUI and font
// libraries loaded at start-up) can leave them in use; from then on every
// plain SSE instruction, which this program's code is made of, carries a false
// dependency on them, and parsing a ledger takes half as long again. Cheap:
// called once at the start of each load and save.
void release_upper_vector_state();

}  // namespace json
