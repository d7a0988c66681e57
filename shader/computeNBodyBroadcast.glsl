#version 440
// N-body style accumulation from shared memory with the broadcast access: every thread of the
// group reads the same word at each load, which the hardware serves to all of them at once, so
// there is no bank conflict although all threads use one bank. Otherwise the twin of
// computeNBodyDynamic.glsl.

// The data buffer, S and L, FILL_SHARED and LOAD_LOOP come from the host.

layout(local_size_x = LOCAL_SIZE) in;

shared float values[SHARED_MEM_SIZE];

void main() {
    FILL_SHARED(values);
    LOAD_LOOP(values, 0u, NBODY_STEP * gl_NumWorkGroups.y);
}
