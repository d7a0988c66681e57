#version 440
// N-body style accumulation from shared memory with the generalized access
// shared[baseIndex + s * threadIdx]: thread t starts at BASE_INDEX + STRIDE * t and moves on by
// NBODY_STEP (32) words per load, taken modulo the shared size. Where the shared size is a
// multiple of the bank count every load keeps the bank of the first; otherwise the wrap moves
// threads to other banks and later loads may conflict otherwise than the first. The host's model
// follows every load.

// The data buffer, S and L, FILL_SHARED and LOAD_LOOP (the load loop the N-body and custom
// kernels share, with its recording and clock) come from the host.

layout(local_size_x = LOCAL_SIZE) in;

shared float values[SHARED_MEM_SIZE];

void main() {
    FILL_SHARED(values);
    // Unsigned arithmetic wraps, so the index stays defined for any base and stride. The step is
    // 32 at run time (the dispatch is n x 1 x 1): the compiler cannot see that two loads hit one
    // address, even when the array is so small that they do, and so cannot merge them.
    LOAD_LOOP(values, uint(BASE_INDEX) + uint(STRIDE) * gl_LocalInvocationID.x,
              NBODY_STEP * gl_NumWorkGroups.y);
}
