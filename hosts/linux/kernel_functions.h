// The functions that the kernel maps into the process (the vDSO).
#pragma once

// Notes where the kernel mapped them: entries is the auxiliary vector that the kernel put on
// the stack after the environment, pairs of a type and a value ended by AT_NULL.
void note_auxiliary_vector(const unsigned long* entries);

// The address of a function of theirs by its name ("__vdso_clock_gettime"), or null when the
// kernel mapped none or has no such function.
void* kernel_function(const char* name);
